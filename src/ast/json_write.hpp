#pragma once
// The JSON form of the document tree: compact, fixed key orders, no final newline.
#include <string>
#include <string_view>

#include "ast/tree.hpp"
#include "core/budget.hpp"

namespace vel::ast {

/// Appends the compact JSON text of doc to out (no white space, no final line feed).
void tree_to_json(const Pandoc& doc, std::string& out);

/// Appends the compact JSON text of doc to out, charged to the budget as it grows; returns
/// false (out then holds an unfinished text) when the budget refuses.
bool tree_to_json(const Pandoc& doc, std::string& out, Budget& budget);
/// Returns the compact JSON text of doc (no final line feed).
std::string tree_to_json(const Pandoc& doc);

/// Appends a double as the JSON form writes it: shortest round-trip digits, positional for
/// decimal exponents -5 to 15, otherwise "1e+16" / "1e-6"; null for NaN and infinities.
void append_json_double(double value, std::string& out);

/// Appends text as a JSON string, escaping only the quote, the backslash and the control
/// characters below U+0020.
void append_json_string(std::string_view text, std::string& out);

}  // namespace vel::ast
