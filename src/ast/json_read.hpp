#pragma once
// The reader of the tree's JSON form: exact messages with line and column.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/tree.hpp"
#include "core/result.hpp"

namespace vel::ast {

/// The syntax faults of the JSON reader, and Message for a text built by a reader.
enum class JsonFault : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
  Message,
};

/// A failure of the JSON reader: a syntax fault or a built message, with its position.
struct JsonError {
  JsonFault fault = JsonFault::Message;
  std::string message;     // the text when fault is Message
  std::size_t line = 0;    // 1-based; 0 while no position is attached
  std::size_t column = 0;  // bytes from the start of the line, up to the error's offset
  bool operator==(const JsonError&) const = default;
};

/// Returns the fixed text of a syntax fault ("" for Message).
std::string_view json_fault_text(JsonFault fault);

/// Returns the full message: the fault's text, then " at line L column C" once positioned.
std::string json_error_text(const JsonError& error);

/// Reads a document in the tree's JSON form; fails with the first fault met, positioned.
Result<Pandoc, JsonError> tree_from_json(std::string_view bytes);

}  // namespace vel::ast
