// The extensions beyond the published examples: each construct as a compact sketch of the
// tree it gives, and the fields of tables, task items and footnotes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "markdown/parse/parse.hpp"

namespace vel::markdown::parse {
namespace {

// Indexed by the integer value of NodeKind, so the order must follow the enum's declaration order.
// A kind added to the enum needs a name at the same position; otherwise the names shift or the
// index runs past these 33 entries.
constexpr const char* kKindNames[] = {
    "Document",   "BlockQuote", "List",         "Item",          "TaskItem",
    "DescList",   "DescItem",   "Term",         "Details",       "CodeBlock",
    "HtmlBlock",  "Para",       "Heading",      "Rule",          "Table",
    "Row",        "Cell",       "FootnoteDef",  "FrontMatter",   "Text",
    "SoftBreak",  "LineBreak",  "Code",         "HtmlInline",    "Emph",
    "Strong",     "Strike",     "Sup",          "Sub",           "Link",
    "Image",      "FootnoteRef", "Math",
};

// Writes one node into the sketch: its kind name, then kind-specific fields in parentheses, then
// attributes in braces, then the literal in quotes. The children are written by sketch, not here.
void sketch_node(const Tree& tree, NodeId id, std::string& out) {
  const Node& n = tree[id];
  out += kKindNames[static_cast<int>(n.kind)];
  switch (n.kind) {
    case NodeKind::TaskItem: {
      // A zero check character means the box is empty and prints "( )". Any other character prints
      // as itself; for example, 'X' gives "(X)".
      const char check = tree.extra(id).task_check;
      out += check ? std::string("(") + check + ")" : "( )";
      break;
    }
    case NodeKind::DescriptionItem:
      out += n.tight ? "(tight)" : "(loose)";
      break;
    case NodeKind::Link:
    case NodeKind::Image: {
      // The title appears only when it is non-empty. "[l](/u \"t\")" sketches as Link(/u "t"),
      // while "[a](u)" gives Link(u).
      const std::string title(tree.texts(id).title);
      out += "(" + std::string(tree.texts(id).url) + (title.empty() ? "" : " \"" + title + "\"") +
             ")";
      break;
    }
    case NodeKind::FootnoteDefinition:
    case NodeKind::FootnoteReference:
      out += "(" + std::string(tree.texts(id).name) + ")";
      break;
    case NodeKind::Math:
      if (n.display) out += "(display)";
      break;
    case NodeKind::TableRow:
      if (n.header_row) out += "(header)";
      break;
    default:
      break;
  }
  // Only nodes that carry attributes get braces. The identifier comes first, then the classes,
  // then the pairs. `sep` is empty before the first item. For example, identifier h, class c and
  // pair key a b give {#h .c key="a b"}.
  if (const Attributes* a = tree.attributes(id)) {
    out += "{";
    std::string sep;
    if (!a->identifier.empty()) {
      out += "#" + a->identifier;
      sep = " ";
    }
    for (const std::string& c : a->classes) {
      out += sep + "." + c;
      sep = " ";
    }
    for (const auto& [k, v] : a->pairs) {
      // Pair values are always printed in double quotes, whatever quotes the source used. That is
      // why k2='x y' is expected as k2="x y".
      out += sep + k + "=\"" + v + "\"";
      sep = " ";
    }
    out += "}";
  }
  // The literal is appended raw, with no escaping, so a literal holding a newline puts that
  // newline in the sketch. Some expectations spell out "\n" for this reason.
  if (!n.literal.empty()) out += "\"" + std::string(n.literal) + "\"";
}

// A one-line picture of the tree below the document: Kind(fields){attributes}"literal"[children].
std::string sketch(const Tree& tree) {
  std::string out;
  // The walk is depth-first with an explicit stack. A close step marks where "]" goes after a
  // node's children.
  struct Step {
    NodeId id;
    bool close;
  };
  std::vector<Step> stack;
  // Top-level children are pushed from last to first, so the first child pops first. The document
  // node itself is never written.
  for (NodeId c = tree[tree.root()].last_child; c != kNoNode; c = tree[c].previous) {
    stack.push_back({c, false});
  }
  bool first = true;
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    if (step.close) {
      out += "]";
      continue;
    }
    // A space separates siblings, but none is written right after "[". This gives Para[Text"a"
    // Emph[...]] rather than Para[ Text"a"...].
    if (!first && !out.empty() && out.back() != '[') out += " ";
    first = false;
    sketch_node(tree, step.id, out);
    if (tree[step.id].first_child != kNoNode) {
      out += "[";
      // The close step is pushed before the children, so it pops only after they and all their
      // descendants are written.
      stack.push_back({step.id, true});
      for (NodeId c = tree[step.id].last_child; c != kNoNode; c = tree[c].previous) {
        stack.push_back({c, false});
      }
    }
  }
  return out;
}

// These flags follow the GitHub reading. code_bound_math lets code spans bind before dollar math,
// as the DollarMath cases show.
Options gfm() {
  Options o;
  o.strikethrough = o.tables = o.extended_autolinks = o.task_lists = o.footnotes = true;
  o.dollar_math = o.code_bound_math = true;
  return o;
}

// The extended flavour's options.
Options extended() {
  // Compared with gfm(), these flags leave out extended_autolinks and code_bound_math, and add the
  // superscript, subscript, note, definition-list, attribute, smart-punctuation and front-matter
  // options.
  Options o;
  o.strikethrough = o.tables = o.task_lists = o.footnotes = o.dollar_math = true;
  o.superscript = o.subscript = o.inline_footnotes = o.definition_lists = true;
  o.heading_attributes = o.fenced_code_attributes = o.inline_code_attributes = true;
  o.link_attributes = o.smart_punctuation = o.front_matter = true;
  return o;
}

// One sketch test: the input, the options, and the expected one-line sketch of the tree below the
// document.
struct Case {
  std::string_view text;
  Options options;
  std::string_view sketch;
};

// The input text is printed with any failure, so a mismatch can be matched to its case.
void check(const Case& c) {
  EXPECT_EQ(sketch(parse_markdown(c.text, c.options)), c.sketch) << c.text;
}

TEST(Extensions, SubscriptSuperscriptStrikethrough) {
  // A single-tilde pair is subscript only when subscript is on. Runs of three tildes, or of
  // doubled carets, stay text.
  const Case cases[] = {
      {"H~2~O and ~~gone~~\n", extended(),
       R"~(Para[Text"H" Sub[Text"2"] Text"O and " Strike[Text"gone"]])~"},
      {"x^2^\n", extended(), R"~(Para[Text"x" Sup[Text"2"]])~"},
      // Without subscript a single tilde pair stays text.
      {"H~2~O and ~~gone~~\n", gfm(), R"~(Para[Text"H~2~O and " Strike[Text"gone"]])~"},
      {"a ~~~b~~~ ^^c^^\n", extended(), R"~(Para[Text"a ~~~b~~~ ^^c^^"])~"},
      // Runs pair only with runs of their own length.
      {"~~a~b~~\n", extended(), R"~(Para[Strike[Text"a~b"]])~"},
      {"x^2^\n", gfm(), R"~(Para[Text"x^2^"])~"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, DollarMath) {
  // As these cases show, "$5 and $6" stays text, and so does a $ run with a space just inside it
  // or a digit right after its close. An escaped dollar keeps its backslash in the literal, and
  // emphasis inside math is not parsed.
  const Case cases[] = {
      {"$x+y$ and $$\\sum_i a$$\n", gfm(),
       R"~(Para[Math"x+y" Text" and " Math(display)"\sum_i a"])~"},
      {"$5 and $6\n", gfm(), R"~(Para[Text"$5 and $6"])~"},
      {"$ x$ $x $ $x$5\n", gfm(), R"~(Para[Text"$ x$ $x $ $x$5"])~"},
      {"$a\\$b$ $*c*$\n", gfm(), R"~(Para[Math"a\$b" Text" " Math"*c*"])~"},
      {"$$a\nb$$\n", gfm(), "Para[Math(display)\"a\nb\"]"},
      {"$x$\n", Options{}, R"~(Para[Text"$x$"])~"},
      // Code binds before dollar math in GitHub's reading; the extended flavour's math runs on.
      {"$`` a`b ``$ $a `b` c$\n", gfm(), R"~(Para[Math"a`b" Text" $a " Code"b" Text" c$"])~"},
      {"$a `b` c$\n", extended(), R"~(Para[Math"a `b` c"])~"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, InlineNotes) {
  // Inline notes are named "inline note" plus a running number. Each gets a definition at the end
  // of the document. An unclosed "^[" stays text.
  const Case cases[] = {
      {"a^[note *em* $x$] b\n", extended(),
       R"~(Para[Text"a" FootnoteRef(inline note 1) Text" b"] )~"
       R"~(FootnoteDef(inline note 1)[Para[Text"note " Emph[Text"em"] Text" " Math"x"]])~"},
      // A link inside the note leaves the note's bracket open.
      {"^[see [a](u)]\n", extended(),
       R"~(Para[FootnoteRef(inline note 1)] FootnoteDef(inline note 1)[Para[Text"see " Link(u)[Text"a"]]])~"},
      {"^[unclosed\n", extended(), R"~(Para[Text"^[unclosed"])~"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, DefinitionLists) {
  // Each ": " line under a term becomes its own Details. An indented continuation joins the same
  // Details and makes the item loose. Under gfm() the ":" line is just paragraph text.
  const Case cases[] = {
      {"> Term\n> : one\n> : two\n", extended(),
       R"~(BlockQuote[DescList[DescItem(tight)[Term[Para[Text"Term"]] )~"
       R"~(Details[Para[Text"one"]] Details[Para[Text"two"]]]]])~"},
      // Items separated by blank lines merge into one list; a blank line before ":"
      // loosens the item.
      {"A\n: a\n\nB\n\n: b\n", extended(),
       R"~(DescList[DescItem(tight)[Term[Para[Text"A"]] Details[Para[Text"a"]]] )~"
       R"~(DescItem(loose)[Term[Para[Text"B"]] Details[Para[Text"b"]]]])~"},
      {"A\n:   b\n\n    c\n", extended(),
       R"~(DescList[DescItem(loose)[Term[Para[Text"A"]] Details[Para[Text"b"] Para[Text"c"]]]])~"},
      {"A\n: b\n", gfm(), "Para[Text\"A\" SoftBreak Text\": b\"]"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, AttributeBlocksReadStraightQuotes) {
  // Quotes inside an attribute block stay straight, while quotes in the heading or paragraph text
  // are curled by smart punctuation. A fence's info word becomes the first class, before the
  // block's own classes.
  const Case cases[] = {
      {"# Head \"q\" {#h .c key=\"a b\" k2='x y'}\n", extended(),
       R"~(Heading{#h .c key="a b" k2="x y"}[Text"Head “q”"])~"},
      {"Setext 'x' {#s}\n---\n", extended(), R"~(Heading{#s}[Text"Setext ‘x’"])~"},
      {"# Head ## {.x}\n", extended(), R"~(Heading{.x}[Text"Head"])~"},
      {"`c`{.hs k=\"v w\"} \"q\"\n", extended(),
       R"~(Para[Code{.hs k="v w"}"c" Text" “q”"])~"},
      {"[l](/u \"t\"){#l data-x='1 2'} ![i](p.png){width=\"50%\"}\n", extended(),
       R"~(Para[Link(/u "t"){#l data-x="1 2"}[Text"l"] Text" " Image(p.png){width="50%"}[Text"i"]])~"},
      {"```python {.numberLines start=\"3\"}\nx\n```\n", extended(),
       R"~(CodeBlock{.python .numberLines start="3"}"x)~"
       "\n\""},
      {"``` {#c .d}\ny\n```\n", extended(), "CodeBlock{#c .d}\"y\n\""},
      // Not attribute blocks: no closing brace, a bare word, or the extension off.
      {"# H {#h\n", extended(), R"~(Heading[Text"H {#h"])~"},
      {"`c`{word}\n", extended(), R"~(Para[Code"c" Text"{word}"])~"},
      {"# H {#h}\n", gfm(), R"~(Heading[Text"H {#h}"])~"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, SmartPunctuation) {
  Options smart;
  smart.smart_punctuation = true;
  // Guillemets, dashes and ellipses are replaced only when smart_punctuation is on. Default
  // Options leave "<<" and ">>" as they are.
  const Case cases[] = {
      {"<<a>> -- b --- c...\n", smart, R"~(Para[Text"«a» – b — c…"])~"},
      {"a << b >> c\n", Options{}, R"~(Para[Text"a << b >> c"])~"},
      {"'a' \"b\" it's\n", smart, R"~(Para[Text"‘a’ “b” it’s"])~"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, FrontMatter) {
  // The whole front matter, fences included, is kept as one literal. An indented "---" inside it
  // does not close it.
  const Case cases[] = {
      {"---\ntitle: x\n  ---\n---\n\nText\n", extended(),
       "FrontMatter\"---\ntitle: x\n  ---\n---\n\" Para[Text\"Text\"]"},
      {"---\n---\n", extended(), "FrontMatter\"---\n---\n\""},
      // Only at the very start, and only when closed.
      {"\n---\na\n---\n", extended(), "Rule Heading[Text\"a\"]"},
      {"---\na\n", extended(), "Rule Para[Text\"a\"]"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, TaskItems) {
  // Only a space, "x" or "X" inside the brackets makes a task item, as "[y]" shows. A space must
  // follow "]", and task_lists must be on. Ordered lists take task items too.
  const Case cases[] = {
      {"- [X] a\n- [ ] b\n- [x]\n- [y] c\n", gfm(),
       R"~(List[TaskItem(X)[Para[Text"a"]] TaskItem( )[Para[Text"b"]] TaskItem(x) )~"
       R"~(Item[Para[Text"[y] c"]]])~"},
      {"1. [ ] a\n", gfm(), R"~(List[TaskItem( )[Para[Text"a"]]])~"},
      {"- [ ]a\n", gfm(), R"~(List[Item[Para[Text"[ ]a"]]])~"},
      {"- [ ] a\n", Options{}, R"~(List[Item[Para[Text"[ ] a"]]])~"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, FootnoteNamesMatchBothSides) {
  // A name is matched without regard to case, and the reference shows the definition's name. A
  // space after "^" stops a reference. When two definitions share a name, both are kept in the
  // tree.
  const Case cases[] = {
      // The reference carries the definition's normalised name whatever its case.
      {"a[^Note]\n\n[^note]: n\n", gfm(),
       R"~(Para[Text"a" FootnoteRef(note)] FootnoteDef(note)[Para[Text"n"]])~"},
      // No definition: the reference stays text.
      {"a[^nope]\n", gfm(), R"~(Para[Text"a[^nope]"])~"},
      {"a[^ x]\n\n[^x]: n\n", gfm(), R"~(Para[Text"a[^ x]"] FootnoteDef(x)[Para[Text"n"]])~"},
      // Definitions may stand anywhere, inside lists and quotes too.
      {"> - [^x]: in\n\n[^x]\n", gfm(),
       R"~(BlockQuote[List[Item[FootnoteDef(x)[Para[Text"in"]]]]] Para[FootnoteRef(x)])~"},
      {"x[^1]\n\n[^1]: a\n[^1]: b\n", gfm(),
       R"~(Para[Text"x" FootnoteRef(1)] FootnoteDef(1)[Para[Text"a"]] FootnoteDef(1)[Para[Text"b"]])~"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Extensions, ExtendedAutolinks) {
  const Case cases[] = {
      {"www.a.org/x, http://b.c/(d)) mailto:e@f.gh xmpp:i@j.kl/m.\n", gfm(),
       R"~(Para[Link(http://www.a.org/x)[Text"www.a.org/x"] Text", " )~"
       R"~(Link(http://b.c/(d))[Text"http://b.c/(d)"] Text") " )~"
       R"~(Link(mailto:e@f.gh)[Text"mailto:e@f.gh"] Text" " )~"
       R"~(Link(xmpp:i@j.kl/m)[Text"xmpp:i@j.kl/m"] Text"."])~"},
      // Inside a link's text nothing is linked again.
      {"[www.a.org](u) [b@c.de](v)\n", gfm(),
       R"~(Para[Link(u)[Text"www.a.org"] Text" " Link(v)[Text"b@c.de"]])~"},
      {"www.a.org\n", extended(), R"~(Para[Text"www.a.org"])~"},
      // A trailing underscore is punctuation after the link, not part of its domain.
      {"_www.a.org_ www.b_c.d\n", gfm(),
       R"~(Para[Emph[Link(http://www.a.org)[Text"www.a.org"]] Text" www.b_c.d"])~"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Tables, FieldsOfRowsAndCells) {
  const Tree tree = parse_markdown("intro\n| a | b | c |\n|:--|:-:|--:|\n| 1 |\n| 2 | 3 | 4 | 5 |\n",
                                   gfm());
  const NodeId para = tree[tree.root()].first_child;
  ASSERT_EQ(tree[para].kind, NodeKind::Paragraph);
  EXPECT_EQ(tree[para].last_line, 1u);
  const NodeId table = tree[para].next;
  ASSERT_EQ(tree[table].kind, NodeKind::Table);
  EXPECT_EQ(tree.alignments(table),
            (std::vector<Alignment>{Alignment::Left, Alignment::Center, Alignment::Right}));
  EXPECT_EQ(tree[table].first_line, 2u);
  EXPECT_EQ(tree[table].last_line, 5u);
  std::vector<std::uint32_t> lines;
  std::vector<bool> headers;
  for (NodeId row = tree[table].first_child; row != kNoNode; row = tree[row].next) {
    lines.push_back(tree[row].first_line);
    headers.push_back(tree[row].header_row);
    std::size_t cells = 0;
    for (NodeId c = tree[row].first_child; c != kNoNode; c = tree[c].next) ++cells;
    EXPECT_EQ(cells, 3u) << "every row has the header's width";
  }
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{2, 4, 5}));
  EXPECT_EQ(headers, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(sketch(parse_markdown("| a |\n| - |\n| `x\\|y` |\n", gfm())),
            R"~(Table[Row(header)[Cell[Text"a"]] Row[Cell[Code"x|y"]]])~");
}

TEST(Tables, WhereTheyStartAndEnd) {
  // A delimiter row is needed right after the header line. Plain lines that follow become rows,
  // while any block start ends the table.
  const Case cases[] = {
      // A list item start wins over a delimiter row; so does a lone pipe's emptiness.
      {"| a |\n- | -\n", gfm(), R"~(Para[Text"| a |"] List[Item[Para[Text"| -"]]])~"},
      {"|\n|-|\n", gfm(), "Para[Text\"|\" SoftBreak Text\"|-|\"]"},
      // Any block start ends a table, indented code included; plain lines are rows.
      {"| a |\n| - |\nb\n    c\n", gfm(),
       R"~(Table[Row(header)[Cell[Text"a"]] Row[Cell[Text"b"]]] CodeBlock"c)~"
       "\n\""},
      // Reference definitions are read before the header is chosen.
      {"[r]: /u\n| a |\n| - |\n", gfm(), R"~(Table[Row(header)[Cell[Text"a"]]])~"},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace vel::markdown::parse
