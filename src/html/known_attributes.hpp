#pragma once
// The attribute names HTML knows. The writer puts "data-" in front of any other
// key-value attribute so the output stays valid HTML; the reader takes that prefix off
// again when the rest is not a known name, so attribute names survive a round trip.
#include <array>
#include <string_view>

namespace vel::html {

/// The known attribute names, sorted by byte value, without duplicates.
inline constexpr std::array<std::string_view, 260> KnownHtmlAttributes = {
    "abbr", "about", "accept", "accept-charset", "accesskey", "action", "align", "alink",
    "allow", "allowfullscreen", "allowpaymentrequest", "allowusermedia", "alt", "archive", "as",
    "async", "autocapitalize", "autocomplete", "autofocus", "autoplay", "axis", "background",
    "bgcolor", "border", "cellpadding", "cellspacing", "char", "charoff", "charset", "checked",
    "cite", "class", "classid", "clear", "code", "codebase", "codetype", "color", "cols",
    "colspan", "compact", "content", "contenteditable", "controls", "coords", "crossorigin",
    "data", "datatype", "datetime", "declare", "decoding", "default", "defer", "dir", "dirname",
    "disabled", "download", "draggable", "enctype", "enterkeyhint", "face", "fetchpriority",
    "for", "form", "formaction", "formenctype", "formmethod", "formnovalidate", "formtarget",
    "frame", "frameborder", "headers", "height", "hidden", "high", "href", "hreflang", "hspace",
    "http-equiv", "id", "imagesizes", "imagesrcset", "inputmode", "integrity", "is", "ismap",
    "itemid", "itemprop", "itemref", "itemscope", "itemtype", "kind", "label", "lang",
    "language", "link", "list", "longdesc", "loop", "low", "manifest", "marginheight",
    "marginwidth", "max", "maxlength", "media", "method", "min", "minlength", "multiple",
    "muted", "name", "nohref", "nomodule", "nonce", "noresize", "noshade", "novalidate",
    "nowrap", "object", "onabort", "onafterprint", "onauxclick", "onbeforeprint",
    "onbeforeunload", "onblur", "oncancel", "oncanplay", "oncanplaythrough", "onchange",
    "onclick", "onclose", "oncontextmenu", "oncopy", "oncuechange", "oncut", "ondblclick",
    "ondrag", "ondragend", "ondragenter", "ondragexit", "ondragleave", "ondragover",
    "ondragstart", "ondrop", "ondurationchange", "onemptied", "onended", "onerror", "onfocus",
    "onhashchange", "oninput", "oninvalid", "onkeydown", "onkeypress", "onkeyup",
    "onlanguagechange", "onload", "onloadeddata", "onloadedmetadata", "onloadstart", "onmessage",
    "onmessageerror", "onmousedown", "onmouseenter", "onmouseleave", "onmousemove", "onmouseout",
    "onmouseover", "onmouseup", "onoffline", "ononline", "onpagehide", "onpageshow", "onpaste",
    "onpause", "onplay", "onplaying", "onpopstate", "onprogress", "onratechange",
    "onrejectionhandled", "onreset", "onresize", "onscroll", "onsecuritypolicyviolation",
    "onseeked", "onseeking", "onselect", "onstalled", "onstorage", "onsubmit", "onsuspend",
    "ontimeupdate", "ontoggle", "onunhandledrejection", "onunload", "onvolumechange",
    "onwaiting", "onwheel", "open", "optimum", "pattern", "ping", "placeholder", "playsinline",
    "poster", "prefix", "preload", "profile", "prompt", "property", "readonly", "referrerpolicy",
    "rel", "required", "resource", "rev", "reversed", "role", "rows", "rowspan", "rules",
    "sandbox", "scheme", "scope", "scrolling", "selected", "shape", "size", "sizes", "slot",
    "span", "spellcheck", "src", "srcdoc", "srclang", "srcset", "standby", "start", "step",
    "style", "summary", "tabindex", "target", "text", "title", "translate", "type", "typeof",
    "usemap", "valign", "value", "valuetype", "version", "vlink", "vocab", "vspace", "width",
    "wrap",
};

/// Returns whether name is one of KnownHtmlAttributes, compared byte for byte.
bool is_known_attribute(std::string_view name);

}  // namespace vel::html
