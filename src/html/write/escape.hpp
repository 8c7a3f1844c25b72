#pragma once
// Escaping and the attribute writers shared by the block and inline renderers.
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"

namespace vel::html {

/// Appends text for an element's content: "&", "<" and ">" as entities; control
/// characters that HTML and XML cannot carry become U+FFFD.
void escape_html(std::string& out, std::string_view text);

/// Appends text for an attribute value: as escape_html, and both quote marks as entities.
void escape_attribute(std::string& out, std::string_view text);

/// Appends an identifier as escape_attribute does and returns true; returns false, appending
/// nothing, when it holds a character no attribute keeps as it is (ast::is_xml_safe_id).
bool escape_identifier(std::string& out, std::string_view id);

/// Appends text unescaped, except that control characters that HTML and XML cannot carry
/// become U+FFFD.
void append_clean(std::string& out, std::string_view text);

/// Appends the id, class and key-value attributes of attr, each after a breakable space.
void write_attributes(std::string& out, const ast::Attr& attr);

/// Appends a class attribute with the names joined by spaces; nothing for no names.
void write_class_attribute(std::string& out, const std::vector<std::string>& classes);

/// Returns an attribute key without the characters an attribute name cannot hold (white
/// space and the double and single quote, "<", ">", "=", "/", "&").
std::string attribute_name(std::string_view key);

/// Returns the name a key-value attribute is written under: the key as attribute_name
/// cleans it, with a "data-" prefix when HTML does not know the key.
std::string key_value_attribute_name(std::string_view key);

/// Appends one key-value attribute under key_value_attribute_name(key).
void write_key_value_attribute(std::string& out, std::string_view key, std::string_view value);

}  // namespace vel::html
