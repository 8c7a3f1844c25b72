// The XHTML serialization of parsed fragments: what XML needs, and what a filter decides.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "html/parse/dom.hpp"
#include "html/parse/serialize.hpp"

namespace vel::html::parse {
namespace {

// Parses html as a fragment with a body context and serializes the children of the fragment root,
// so the expected outputs carry no wrapper element. A null filter keeps every element with its own
// attributes.
std::string xhtml(std::string_view html, XhtmlFilter* filter = nullptr) {
  const Document document = parse_html_fragment(html, Namespace::Html, "body");
  return serialize_xhtml(document, fragment_root(document), filter);
}

// Each case pairs an input with the exact XHTML expected. Repairs made by the parser show up in
// the output alongside the XML rules: an implied tbody and tr, a dropped stray end tag, and the
// newline removed after pre.
TEST(SerializeXhtml, WritesWellFormedXml) {
  const struct {
    std::string_view html;
    std::string_view xhtml;
  } cases[] = {
      {"a<br>b", "a<br />b"},
      {"<p>a <b> c", "<p>a <b> c</b></p>"},
      {"<img src=a>", "<img src=\"a\" />"},
      {"</div>x", "x"},
      {"<div class='a\"b' title=\"it's\">'&amp;&lt;&gt;&nbsp;</div>",
       "<div class=\"a&quot;b\" title=\"it&#39;s\">'&amp;&lt;&gt;\xC2\xA0</div>"},
      // Names XML cannot hold: the element gives way to its content, the attribute goes.
      {"<foo:bar a=1 b:c=2 1d=3>q</foo:bar><p a:b=1 é=2>r</p>", "q<p é=\"2\">r</p>"},
      // Only the prefixes the page declares stay; the serialization declares namespaces.
      {"<p epub:type=z xml:lang=en xmlns=u xmlns:q=r q:s=t>x</p>",
       "<p epub:type=\"z\" xml:lang=\"en\">x</p>"},
      {"<svg viewBox='0 0 1 1'><path d=M0 /><a xlink:href=#x xlink:foo=1>s</a></svg>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"><path d=\"M0\" />"
       "<a xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"#x\" xlink:foo=\"1\">s</a>"
       "</svg>"},
      {"<math><mi>x</mi><annotation-xml encoding=text/html><p>y</p></annotation-xml></math>",
       "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi><annotation-xml "
       "encoding=\"text/html\"><p xmlns=\"http://www.w3.org/1999/xhtml\">y</p></annotation-xml>"
       "</math>"},
      {"<svg><foreignObject><p>x</p></foreignObject></svg><p>y</p>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><foreignObject><p "
       "xmlns=\"http://www.w3.org/1999/xhtml\">x</p></foreignObject></svg><p>y</p>"},
      // Comments XML cannot hold are dropped.
      {"<!--ok--><!-- a -- b --><!-- c --->d", "<!--ok-->d"},
      // Characters XML cannot hold are left out, in texts and values alike.
      {"a\x01" "b\x0C" "c<p title='\x02x'>\xEF\xBF\xBF</p>", "abc<p title=\"x\"></p>"},
      {"<pre>\nx</pre><textarea><p></textarea>", "<pre>x</pre><textarea>&lt;p&gt;</textarea>"},
      {"<template><b>x</b></template>", "<template><b>x</b></template>"},
      {"<table><td>a</table>", "<table><tbody><tr><td>a</td></tr></tbody></table>"},
  };
  // Streaming c.html after the check puts the input into the failure message, so a failing case
  // among the fifteen names itself.
  for (const auto& c : cases) EXPECT_EQ(xhtml(c.html), c.xhtml) << c.html;
}

// Gives five tags five different decisions, so that one document reaches every XhtmlAction and
// every decision field. Any other element is kept with one added attribute, which shows where Keep
// applied.
class TestFilter : public XhtmlFilter {
 public:
  void element(const Document& document, NodeId element, XhtmlElement& decision) override {
    const std::string_view name = document.local_name(element);
    if (name == "script") {
      decision.action = XhtmlAction::Drop;
    } else if (name == "span") {
      decision.action = XhtmlAction::Unwrap;
      // after is written once the unwrapped content is done, so the br follows the i element
      // rather than preceding it.
      decision.after = "<br />";
    } else if (name == "img") {
      decision.action = XhtmlAction::Text;
      // Text is escaped when written, so this decision comes out as &lt;alt&gt; and not as a tag.
      decision.text = "<alt>";
    } else if (name == "u") {
      decision.action = XhtmlAction::Markup;
      // Markup is written verbatim and stands for the whole element, so the u element's own text
      // does not appear.
      decision.text = "<hr />";
    } else if (name == "font") {
      // No action is set, so the default Keep applies. The element is written as span, with no
      // attributes at all (color goes and no data-seen is added), after the before markup.
      decision.rename = "span";
      decision.attributes.clear();
      decision.before = "<wbr />";
    } else {
      // The decision arrives holding a copy of the element's attributes, so push_back appends to
      // them. Both the p and the i inside the unwrapped span get data-seen="1".
      decision.attributes.push_back(Attribute{"data-seen", "1", AttributeNamespace::None});
    }
  }
};

TEST(SerializeXhtml, FollowsTheFilter) {
  TestFilter filter;
  // The trace runs as follows. script goes with its text; span yields b, then the i element, then
  // its br; img becomes escaped text; u becomes hr; font becomes span.
  EXPECT_EQ(xhtml("<p>a<script>x</script><span>b<i>c</i></span><img src=x><u>u</u>"
                  "<font color=red>f</font></p>", &filter),
            "<p data-seen=\"1\">ab<i data-seen=\"1\">c</i><br />&lt;alt&gt;<hr /><wbr />"
            "<span>f</span></p>");
}

}  // namespace
}  // namespace vel::html::parse
