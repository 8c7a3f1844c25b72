/*
 * Loads conformance examples from a JSON array of flat objects using a small recursive-descent
 * Reader. read walks the array and object fills one Example per element, while string, number and
 * hex4 parse single values, all advancing the shared cursor i_ over the held text s_. Any syntax
 * error makes read return false, and load_examples then clears whatever was already parsed, so the
 * caller gets either every example or none. A missing file reads as empty text and so also gives
 * an empty list.
 */
#include "markdown/parse/test_examples.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/utf8.hpp"

namespace vel::markdown::parse::testing {
namespace {

class Reader {
 public:
  explicit Reader(std::string text) : s_(std::move(text)) {}

  // Accepts only a top-level array; "[]" succeeds with nothing added, and a trailing comma before
  // "]" fails because object then sees no "{".
  bool read(std::vector<Example>& out) {
    skip();
    if (!eat('[')) return false;
    skip();
    if (eat(']')) return true;
    while (true) {
      Example e;
      if (!object(e)) return false;
      out.push_back(std::move(e));
      skip();
      if (eat(']')) return true;
      if (!eat(',')) return false;
    }
  }

 private:
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) {
      ++i_;
    }
  }
  bool eat(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Reads exactly four hex digits of either case; for "00e9" it shifts in 0, 0, 14 and 9 to give
  // 0xE9.
  bool hex4(unsigned& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  // Only n, t, r, b, f and u get special meaning after a backslash; any other escaped character,
  // such as a quote, a backslash or a slash, is appended as it is.
  bool string(std::string& out) {
    if (!eat('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned v;
          if (!hex4(v)) return false;
          if (v >= 0xD800 && v < 0xDC00 && i_ + 6 <= s_.size() && s_[i_] == '\\' &&
              s_[i_ + 1] == 'u') {
            i_ += 2;
            unsigned low;
            if (!hex4(low)) return false;
            v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(v));
          break;
        }
        default:
          out += e;
      }
    }
    return false;
  }
  // Accepts only unsigned decimal digits, with no sign, fraction or exponent.
  bool number(int& out) {
    skip();
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    if (i_ == start) return false;
    out = std::stoi(s_.substr(start, i_ - start));
    return true;
  }
  bool object(Example& e) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    while (true) {
      std::string key;
      if (!string(key) || !eat(':')) return false;
      skip();
      bool ok;
      if (key == "markdown") {
        ok = string(e.markdown);
      } else if (key == "html") {
        ok = string(e.html);
      } else if (key == "section") {
        ok = string(e.section);
      } else if (key == "example") {
        ok = number(e.number);
      } else if (key == "extensions") {
        ok = eat('[');
        if (ok && !eat(']')) {
          while (ok) {
            std::string ext;
            ok = string(ext);
            // The string is pushed even when it failed to parse; the cleared ok then makes object
            // return false.
            e.extensions.push_back(std::move(ext));
            if (eat(']')) break;
            ok = ok && eat(',');
          }
        }
      } else {
        // Every other key must hold an unsigned integer, which is read and dropped.
        int ignored;
        ok = number(ignored);
      }
      if (!ok) return false;
      if (eat('}')) return true;
      if (!eat(',')) return false;
    }
  }

  std::string s_;
  std::size_t i_ = 0;
};

}  // namespace

std::vector<Example> load_examples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Example> out;
  if (!Reader(std::move(text)).read(out)) out.clear();
  return out;
}

}  // namespace vel::markdown::parse::testing
