/*
 * Holds the keyword table of each of five languages and answers whether a word is a keyword and
 * which class it has. Each table is a constexpr array of word and class pairs in strict byte
 * order, and the build checks that order. A hashed index is also built from each table at compile
 * time. find_keyword recognises one of the five tables by its data pointer and probes that table's
 * index. Any other table, such as one a caller assembles, is binary-searched instead, so it must
 * be sorted the same way.
 */
#include "highlight/keyword_tables.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vel::highlight {
namespace {

using enum TokenClass;

// The tables are kept strictly ascending so that a reader can check them by eye and a
// duplicate cannot slip in.
constexpr bool strictly_sorted(std::span<const KeywordEntry> table) {
  // Compares neighbours with string_view's operator<, which orders byte by byte. Uppercase letters
  // sort before '_', and '_' before lowercase, so "FILE" < "_Bool" < "alignas" in C. A prefix
  // sorts first, and '-' sorts below letters, so "cd" < "cd-read" < "cdrecord" in Bash.
  for (std::size_t i = 1; i < table.size(); ++i) {
    // Equal neighbours fail the test too, so a repeated word stops the build instead of leaving
    // two classes for one word.
    if (!(table[i - 1].word < table[i].word)) return false;
  }
  // An empty or one-entry table passes, since the loop never runs.
  return true;
}

}  // namespace

// C words, 50 entries. Library type names such as FILE, size_t, int32_t and uint8_t are
// DataTypeTok, and so are static, const, register, restrict, volatile and thread_local. enum,
// struct, union, typedef, sizeof, true, false and nullptr are KeywordTok.
constexpr KeywordEntry kCKeywords[50] = {
    {"FILE", DataTypeTok}, {"_Bool", DataTypeTok}, {"_Complex", DataTypeTok},
    {"_Imaginary", DataTypeTok}, {"alignas", KeywordTok}, {"alignof", KeywordTok},
    {"auto", KeywordTok}, {"bool", DataTypeTok}, {"break", ControlFlowTok},
    {"case", ControlFlowTok}, {"char", DataTypeTok}, {"const", DataTypeTok},
    {"continue", ControlFlowTok}, {"default", ControlFlowTok}, {"do", ControlFlowTok},
    {"double", DataTypeTok}, {"else", ControlFlowTok}, {"enum", KeywordTok}, {"extern", KeywordTok},
    {"false", KeywordTok}, {"float", DataTypeTok}, {"for", ControlFlowTok},
    {"goto", ControlFlowTok}, {"if", ControlFlowTok}, {"inline", KeywordTok}, {"int", DataTypeTok},
    {"int32_t", DataTypeTok}, {"long", DataTypeTok}, {"nullptr", KeywordTok},
    {"register", DataTypeTok}, {"restrict", DataTypeTok}, {"return", ControlFlowTok},
    {"short", DataTypeTok}, {"signed", DataTypeTok}, {"size_t", DataTypeTok},
    {"sizeof", KeywordTok}, {"static", DataTypeTok}, {"static_assert", KeywordTok},
    {"struct", KeywordTok}, {"switch", ControlFlowTok}, {"thread_local", DataTypeTok},
    {"true", KeywordTok}, {"typedef", KeywordTok}, {"typeof", KeywordTok}, {"uint8_t", DataTypeTok},
    {"union", KeywordTok}, {"unsigned", DataTypeTok}, {"void", DataTypeTok},
    {"volatile", DataTypeTok}, {"while", ControlFlowTok},
};
// The build stops if an edit breaks the ascending order or repeats a word. The same check follows
// each table below.
static_assert(strictly_sorted(kCKeywords));

// Python names, 268 entries. Built-in exception and warning classes are PreprocessorTok. True,
// False, None, Ellipsis, NotImplemented, self and dunder attributes such as __name__ are
// VariableTok. Dunder methods are FunctionTok, but __import__ is BuiltInTok. as, from and import
// are ImportTok.
constexpr KeywordEntry kPythonKeywords[268] = {
    {"ArithmeticError", PreprocessorTok}, {"AssertionError", PreprocessorTok},
    {"AttributeError", PreprocessorTok}, {"BaseException", PreprocessorTok},
    {"BlockingIOError", PreprocessorTok}, {"BrokenPipeError", PreprocessorTok},
    {"BufferError", PreprocessorTok}, {"BytesWarning", PreprocessorTok},
    {"ChildProcessError", PreprocessorTok}, {"ConnectionAbortedError", PreprocessorTok},
    {"ConnectionError", PreprocessorTok}, {"ConnectionRefusedError", PreprocessorTok},
    {"ConnectionResetError", PreprocessorTok}, {"DeprecationWarning", PreprocessorTok},
    {"EOFError", PreprocessorTok}, {"Ellipsis", VariableTok}, {"EncodingWarning", PreprocessorTok},
    {"EnvironmentError", PreprocessorTok}, {"Exception", PreprocessorTok}, {"False", VariableTok},
    {"FileExistsError", PreprocessorTok}, {"FileNotFoundError", PreprocessorTok},
    {"FloatingPointError", PreprocessorTok}, {"FutureWarning", PreprocessorTok},
    {"GeneratorExit", PreprocessorTok}, {"IOError", PreprocessorTok},
    {"ImportError", PreprocessorTok}, {"ImportWarning", PreprocessorTok},
    {"IndentationError", PreprocessorTok}, {"IndexError", PreprocessorTok},
    {"InterruptedError", PreprocessorTok}, {"IsADirectoryError", PreprocessorTok},
    {"KeyError", PreprocessorTok}, {"KeyboardInterrupt", PreprocessorTok},
    {"LookupError", PreprocessorTok}, {"MemoryError", PreprocessorTok},
    {"ModuleNotFoundError", PreprocessorTok}, {"NameError", PreprocessorTok}, {"None", VariableTok},
    {"NotADirectoryError", PreprocessorTok}, {"NotImplemented", VariableTok},
    {"NotImplementedError", PreprocessorTok}, {"OSError", PreprocessorTok},
    {"OverflowError", PreprocessorTok}, {"PendingDeprecationWarning", PreprocessorTok},
    {"PermissionError", PreprocessorTok}, {"ProcessLookupError", PreprocessorTok},
    {"RecursionError", PreprocessorTok}, {"ReferenceError", PreprocessorTok},
    {"ResourceWarning", PreprocessorTok}, {"RuntimeError", PreprocessorTok},
    {"RuntimeWarning", PreprocessorTok}, {"StopAsyncIteration", PreprocessorTok},
    {"StopIteration", PreprocessorTok}, {"SyntaxError", PreprocessorTok},
    {"SyntaxWarning", PreprocessorTok}, {"SystemError", PreprocessorTok},
    {"SystemExit", PreprocessorTok}, {"TabError", PreprocessorTok},
    {"TimeoutError", PreprocessorTok}, {"True", VariableTok}, {"TypeError", PreprocessorTok},
    {"UnboundLocalError", PreprocessorTok}, {"UnicodeDecodeError", PreprocessorTok},
    {"UnicodeEncodeError", PreprocessorTok}, {"UnicodeError", PreprocessorTok},
    {"UnicodeTranslateError", PreprocessorTok}, {"UnicodeWarning", PreprocessorTok},
    {"UserWarning", PreprocessorTok}, {"ValueError", PreprocessorTok}, {"Warning", PreprocessorTok},
    {"ZeroDivisionError", PreprocessorTok}, {"__abs__", FunctionTok}, {"__add__", FunctionTok},
    {"__aenter__", FunctionTok}, {"__aexit__", FunctionTok}, {"__aiter__", FunctionTok},
    {"__all__", VariableTok}, {"__and__", FunctionTok}, {"__anext__", FunctionTok},
    {"__await__", FunctionTok}, {"__bool__", FunctionTok}, {"__bytes__", FunctionTok},
    {"__call__", FunctionTok}, {"__ceil__", FunctionTok}, {"__class__", VariableTok},
    {"__class_getitem__", FunctionTok}, {"__complex__", FunctionTok}, {"__contains__", FunctionTok},
    {"__debug__", VariableTok}, {"__del__", FunctionTok}, {"__delattr__", FunctionTok},
    {"__delete__", FunctionTok}, {"__delitem__", FunctionTok}, {"__dir__", FunctionTok},
    {"__enter__", FunctionTok}, {"__eq__", FunctionTok}, {"__exit__", FunctionTok},
    {"__file__", VariableTok}, {"__float__", FunctionTok}, {"__floor__", FunctionTok},
    {"__floordiv__", FunctionTok}, {"__format__", FunctionTok}, {"__ge__", FunctionTok},
    {"__get__", FunctionTok}, {"__getattr__", FunctionTok}, {"__getitem__", FunctionTok},
    {"__gt__", FunctionTok}, {"__hash__", FunctionTok}, {"__import__", BuiltInTok},
    {"__index__", FunctionTok}, {"__init__", FunctionTok}, {"__init_subclass__", FunctionTok},
    {"__instancecheck__", FunctionTok}, {"__int__", FunctionTok}, {"__invert__", FunctionTok},
    {"__iter__", FunctionTok}, {"__le__", FunctionTok}, {"__len__", FunctionTok},
    {"__length_hint__", FunctionTok}, {"__lshift__", FunctionTok}, {"__lt__", FunctionTok},
    {"__match_args__", FunctionTok}, {"__missing__", FunctionTok}, {"__mod__", FunctionTok},
    {"__mul__", FunctionTok}, {"__name__", VariableTok}, {"__ne__", FunctionTok},
    {"__neg__", FunctionTok}, {"__new__", FunctionTok}, {"__next__", FunctionTok},
    {"__or__", FunctionTok}, {"__pow__", FunctionTok}, {"__qualname__", VariableTok},
    {"__repr__", FunctionTok}, {"__round__", FunctionTok}, {"__rshift__", FunctionTok},
    {"__set__", FunctionTok}, {"__set_name__", FunctionTok}, {"__setattr__", FunctionTok},
    {"__setitem__", FunctionTok}, {"__slots__", VariableTok}, {"__str__", FunctionTok},
    {"__sub__", FunctionTok}, {"__subclasscheck__", FunctionTok}, {"__truediv__", FunctionTok},
    {"__trunc__", FunctionTok}, {"__xor__", FunctionTok}, {"abs", BuiltInTok},
    {"aiter", BuiltInTok}, {"all", BuiltInTok}, {"and", KeywordTok}, {"anext", BuiltInTok},
    {"any", BuiltInTok}, {"apply", BuiltInTok}, {"as", ImportTok}, {"ascii", BuiltInTok},
    {"assert", ControlFlowTok}, {"async", ControlFlowTok}, {"await", ControlFlowTok},
    {"basestring", BuiltInTok}, {"bin", BuiltInTok}, {"bool", BuiltInTok},
    {"break", ControlFlowTok}, {"breakpoint", BuiltInTok}, {"buffer", BuiltInTok},
    {"bytearray", BuiltInTok}, {"bytes", BuiltInTok}, {"callable", BuiltInTok},
    {"case", ControlFlowTok}, {"chr", BuiltInTok}, {"class", KeywordTok},
    {"classmethod", BuiltInTok}, {"cmp", BuiltInTok}, {"coerce", BuiltInTok},
    {"compile", BuiltInTok}, {"complex", BuiltInTok}, {"continue", ControlFlowTok},
    {"def", KeywordTok}, {"del", KeywordTok}, {"delattr", BuiltInTok}, {"dict", BuiltInTok},
    {"dir", BuiltInTok}, {"divmod", BuiltInTok}, {"elif", ControlFlowTok}, {"else", ControlFlowTok},
    {"enumerate", BuiltInTok}, {"eval", BuiltInTok}, {"except", ControlFlowTok},
    {"exec", BuiltInTok}, {"execfile", BuiltInTok}, {"file", BuiltInTok}, {"filter", BuiltInTok},
    {"finally", ControlFlowTok}, {"float", BuiltInTok}, {"for", ControlFlowTok},
    {"format", BuiltInTok}, {"from", ImportTok}, {"frozenset", BuiltInTok}, {"getattr", BuiltInTok},
    {"global", KeywordTok}, {"globals", BuiltInTok}, {"hasattr", BuiltInTok}, {"hash", BuiltInTok},
    {"help", BuiltInTok}, {"hex", BuiltInTok}, {"id", BuiltInTok}, {"if", ControlFlowTok},
    {"import", ImportTok}, {"in", KeywordTok}, {"input", BuiltInTok}, {"int", BuiltInTok},
    {"intern", BuiltInTok}, {"is", KeywordTok}, {"isinstance", BuiltInTok},
    {"issubclass", BuiltInTok}, {"iter", BuiltInTok}, {"lambda", KeywordTok}, {"len", BuiltInTok},
    {"list", BuiltInTok}, {"locals", BuiltInTok}, {"long", BuiltInTok}, {"map", BuiltInTok},
    {"match", ControlFlowTok}, {"max", BuiltInTok}, {"memoryview", BuiltInTok}, {"min", BuiltInTok},
    {"next", BuiltInTok}, {"nonlocal", KeywordTok}, {"not", KeywordTok}, {"object", BuiltInTok},
    {"oct", BuiltInTok}, {"open", BuiltInTok}, {"or", KeywordTok}, {"ord", BuiltInTok},
    {"pass", ControlFlowTok}, {"pow", BuiltInTok}, {"print", BuiltInTok}, {"property", BuiltInTok},
    {"raise", ControlFlowTok}, {"range", BuiltInTok}, {"raw_input", BuiltInTok},
    {"reduce", BuiltInTok}, {"reload", BuiltInTok}, {"repr", BuiltInTok},
    {"return", ControlFlowTok}, {"reversed", BuiltInTok}, {"round", BuiltInTok},
    {"self", VariableTok}, {"set", BuiltInTok}, {"setattr", BuiltInTok}, {"slice", BuiltInTok},
    {"sorted", BuiltInTok}, {"staticmethod", BuiltInTok}, {"str", BuiltInTok}, {"sum", BuiltInTok},
    {"super", BuiltInTok}, {"try", ControlFlowTok}, {"tuple", BuiltInTok}, {"type", BuiltInTok},
    {"unichr", BuiltInTok}, {"unicode", BuiltInTok}, {"vars", BuiltInTok},
    {"while", ControlFlowTok}, {"with", ControlFlowTok}, {"xrange", BuiltInTok},
    {"yield", ControlFlowTok}, {"zip", BuiltInTok},
};
// Byte order puts the capitalised exception and constant names first, then the names starting with
// "__", then the lowercase words.
static_assert(strictly_sorted(kPythonKeywords));

// Rust names, 142 entries. Option, Result, Vec, String, Box, Path, PathBuf, Self and the primitive
// and c_* types are DataTypeTok, and trait names are BuiltInTok. Some, None, Ok, Err, true and
// false are ConstantTok. Reserved words such as box, final, priv, typeof and virtual are
// KeywordTok.
constexpr KeywordEntry kRustKeywords[142] = {
    {"Add", BuiltInTok}, {"Any", BuiltInTok}, {"AsMut", BuiltInTok}, {"AsRef", BuiltInTok},
    {"Borrow", BuiltInTok}, {"BorrowMut", BuiltInTok}, {"Box", DataTypeTok}, {"Clone", BuiltInTok},
    {"Copy", BuiltInTok}, {"Debug", BuiltInTok}, {"Default", BuiltInTok}, {"Deref", BuiltInTok},
    {"DerefMut", BuiltInTok}, {"Display", BuiltInTok}, {"Div", BuiltInTok},
    {"DoubleEndedIterator", BuiltInTok}, {"Drop", BuiltInTok}, {"Eq", BuiltInTok},
    {"Err", ConstantTok}, {"Error", BuiltInTok}, {"ExactSizeIterator", BuiltInTok},
    {"Extend", BuiltInTok}, {"Fn", BuiltInTok}, {"FnMut", BuiltInTok}, {"FnOnce", BuiltInTok},
    {"From", BuiltInTok}, {"FromIterator", BuiltInTok}, {"Future", BuiltInTok},
    {"Hash", BuiltInTok}, {"Index", BuiltInTok}, {"IndexMut", BuiltInTok}, {"Into", BuiltInTok},
    {"IntoIterator", BuiltInTok}, {"Iterator", BuiltInTok}, {"Mul", BuiltInTok},
    {"Neg", BuiltInTok}, {"None", ConstantTok}, {"Not", BuiltInTok}, {"Ok", ConstantTok},
    {"Option", DataTypeTok}, {"Ord", BuiltInTok}, {"PartialEq", BuiltInTok},
    {"PartialOrd", BuiltInTok}, {"Path", DataTypeTok}, {"PathBuf", DataTypeTok},
    {"Rem", BuiltInTok}, {"Result", DataTypeTok}, {"Self", DataTypeTok}, {"Send", BuiltInTok},
    {"Sized", BuiltInTok}, {"Some", ConstantTok}, {"Str", BuiltInTok}, {"String", DataTypeTok},
    {"Sub", BuiltInTok}, {"Sync", BuiltInTok}, {"ToOwned", BuiltInTok}, {"ToString", BuiltInTok},
    {"TryFrom", BuiltInTok}, {"TryInto", BuiltInTok}, {"Unpin", BuiltInTok}, {"Vec", DataTypeTok},
    {"as", KeywordTok}, {"async", KeywordTok}, {"await", KeywordTok}, {"bool", DataTypeTok},
    {"box", KeywordTok}, {"break", ControlFlowTok}, {"c_char", DataTypeTok},
    {"c_double", DataTypeTok}, {"c_float", DataTypeTok}, {"c_int", DataTypeTok},
    {"c_long", DataTypeTok}, {"c_longlong", DataTypeTok}, {"c_schar", DataTypeTok},
    {"c_short", DataTypeTok}, {"c_uchar", DataTypeTok}, {"c_uint", DataTypeTok},
    {"c_ulong", DataTypeTok}, {"c_ulonglong", DataTypeTok}, {"c_ushort", DataTypeTok},
    {"c_void", DataTypeTok}, {"char", DataTypeTok}, {"const", KeywordTok},
    {"continue", ControlFlowTok}, {"crate", KeywordTok}, {"default", KeywordTok},
    {"do", KeywordTok}, {"dyn", KeywordTok}, {"else", ControlFlowTok}, {"enum", KeywordTok},
    {"extern", KeywordTok}, {"f32", DataTypeTok}, {"f64", DataTypeTok}, {"false", ConstantTok},
    {"final", KeywordTok}, {"fn", KeywordTok}, {"for", ControlFlowTok}, {"i128", DataTypeTok},
    {"i16", DataTypeTok}, {"i32", DataTypeTok}, {"i64", DataTypeTok}, {"i8", DataTypeTok},
    {"if", ControlFlowTok}, {"impl", KeywordTok}, {"in", KeywordTok}, {"isize", DataTypeTok},
    {"let", KeywordTok}, {"loop", ControlFlowTok}, {"macro", KeywordTok}, {"match", ControlFlowTok},
    {"mod", KeywordTok}, {"move", KeywordTok}, {"mut", KeywordTok}, {"override", KeywordTok},
    {"priv", KeywordTok}, {"pub", KeywordTok}, {"ref", KeywordTok}, {"return", ControlFlowTok},
    {"self", KeywordTok}, {"static", KeywordTok}, {"str", DataTypeTok}, {"struct", KeywordTok},
    {"super", KeywordTok}, {"trait", KeywordTok}, {"true", ConstantTok}, {"try", KeywordTok},
    {"type", KeywordTok}, {"typeof", KeywordTok}, {"u128", DataTypeTok}, {"u16", DataTypeTok},
    {"u32", DataTypeTok}, {"u64", DataTypeTok}, {"u8", DataTypeTok}, {"union", KeywordTok},
    {"unsafe", KeywordTok}, {"unsized", KeywordTok}, {"use", KeywordTok}, {"usize", DataTypeTok},
    {"virtual", KeywordTok}, {"where", KeywordTok}, {"while", ControlFlowTok},
    {"yield", KeywordTok},
};
// "Self" and "self" are separate entries with different classes because every comparison and
// lookup is case-sensitive.
static_assert(strictly_sorted(kRustKeywords));

// Ruby names, 95 entries. Some end in '?' or '!', and they match only when the word passed in
// includes that last character. nil, true, false, self, super and caller are DecValTok. The attr_*
// helpers are OtherTok, and private, protected and public are AttributeTok.
constexpr KeywordEntry kRubyKeywords[95] = {
    {"BEGIN", ControlFlowTok}, {"END", ControlFlowTok}, {"abort", FunctionTok},
    {"alias", KeywordTok}, {"and", ControlFlowTok}, {"at_exit", FunctionTok},
    {"attr_accessor", OtherTok}, {"attr_reader", OtherTok}, {"attr_writer", OtherTok},
    {"autoload", FunctionTok}, {"autoload?", FunctionTok}, {"begin", ControlFlowTok},
    {"binding", FunctionTok}, {"block_given?", FunctionTok}, {"break", ControlFlowTok},
    {"caller", DecValTok}, {"case", ControlFlowTok}, {"catch", FunctionTok},
    {"class", ControlFlowTok}, {"def", ControlFlowTok}, {"defined?", ControlFlowTok},
    {"do", ControlFlowTok}, {"else", ControlFlowTok}, {"elsif", ControlFlowTok},
    {"end", ControlFlowTok}, {"ensure", ControlFlowTok}, {"eval", FunctionTok},
    {"exec", FunctionTok}, {"exit", FunctionTok}, {"exit!", FunctionTok}, {"extend", FunctionTok},
    {"fail", FunctionTok}, {"false", DecValTok}, {"for", ControlFlowTok}, {"fork", FunctionTok},
    {"format", FunctionTok}, {"gets", FunctionTok}, {"global_variables", FunctionTok},
    {"if", ControlFlowTok}, {"in", ControlFlowTok}, {"include", FunctionTok},
    {"iterator?", FunctionTok}, {"lambda", FunctionTok}, {"load", FunctionTok},
    {"local_variables", FunctionTok}, {"loop", FunctionTok}, {"module", ControlFlowTok},
    {"next", ControlFlowTok}, {"nil", DecValTok}, {"not", ControlFlowTok}, {"open", FunctionTok},
    {"or", ControlFlowTok}, {"p", FunctionTok}, {"prepend", FunctionTok}, {"print", FunctionTok},
    {"printf", FunctionTok}, {"private", AttributeTok}, {"proc", FunctionTok},
    {"protected", AttributeTok}, {"public", AttributeTok}, {"putc", FunctionTok},
    {"puts", FunctionTok}, {"raise", FunctionTok}, {"rand", FunctionTok}, {"readline", FunctionTok},
    {"readlines", FunctionTok}, {"redo", ControlFlowTok}, {"require", FunctionTok},
    {"require_relative", FunctionTok}, {"rescue", ControlFlowTok}, {"retry", ControlFlowTok},
    {"return", ControlFlowTok}, {"select", FunctionTok}, {"self", DecValTok},
    {"set_trace_func", FunctionTok}, {"sleep", FunctionTok}, {"sprintf", FunctionTok},
    {"srand", FunctionTok}, {"super", DecValTok}, {"syscall", FunctionTok}, {"system", FunctionTok},
    {"test", FunctionTok}, {"then", ControlFlowTok}, {"throw", FunctionTok},
    {"trace_var", FunctionTok}, {"trap", FunctionTok}, {"true", DecValTok}, {"undef", KeywordTok},
    {"unless", ControlFlowTok}, {"until", ControlFlowTok}, {"untrace_var", FunctionTok},
    {"warn", FunctionTok}, {"when", ControlFlowTok}, {"while", ControlFlowTok},
    {"yield", ControlFlowTok},
};
// A word ending in '?' or '!' sorts right after its stem, as in "autoload" < "autoload?" and
// "exit" < "exit!".
static_assert(strictly_sorted(kRubyKeywords));

// Bash names, 352 entries. Shell builtins such as cd, echo, read, '.' and ':' are BuiltInTok.
// Reserved words such as if, fi, do, done, case and esac are ControlFlowTok. function is the only
// KeywordTok, and external commands are FunctionTok. Entries such as "cd-read", "run-parts" and
// "xdg-open" contain '-', so a lookup finds them only when the word given includes it.
constexpr KeywordEntry kBashKeywords[352] = {
    {".", BuiltInTok}, {":", BuiltInTok}, {"aconnect", FunctionTok}, {"alias", BuiltInTok},
    {"aplay", FunctionTok}, {"apropos", FunctionTok}, {"ar", FunctionTok}, {"arch", FunctionTok},
    {"arecord", FunctionTok}, {"as", FunctionTok}, {"awk", FunctionTok}, {"b2sum", FunctionTok},
    {"base32", FunctionTok}, {"base64", FunctionTok}, {"basename", FunctionTok},
    {"bash", FunctionTok}, {"bc", FunctionTok}, {"bg", BuiltInTok}, {"bind", BuiltInTok},
    {"bison", FunctionTok}, {"break", ControlFlowTok}, {"builtin", BuiltInTok},
    {"bunzip2", FunctionTok}, {"bzcat", FunctionTok}, {"bzcmp", FunctionTok},
    {"bzdiff", FunctionTok}, {"bzegrep", FunctionTok}, {"bzfgrep", FunctionTok},
    {"bzgrep", FunctionTok}, {"bzip2", FunctionTok}, {"bzip2recover", FunctionTok},
    {"bzless", FunctionTok}, {"bzmore", FunctionTok}, {"cal", FunctionTok}, {"caller", BuiltInTok},
    {"case", ControlFlowTok}, {"cat", FunctionTok}, {"cc", FunctionTok}, {"cd", BuiltInTok},
    {"cd-read", FunctionTok}, {"cdrecord", FunctionTok}, {"chattr", FunctionTok},
    {"chcon", FunctionTok}, {"chfn", FunctionTok}, {"chgrp", FunctionTok}, {"chmod", FunctionTok},
    {"chown", FunctionTok}, {"chroot", FunctionTok}, {"chsh", FunctionTok}, {"chvt", FunctionTok},
    {"cksum", FunctionTok}, {"clear", FunctionTok}, {"cmp", FunctionTok}, {"col", FunctionTok},
    {"comm", FunctionTok}, {"command", BuiltInTok}, {"compgen", BuiltInTok},
    {"complete", BuiltInTok}, {"continue", ControlFlowTok}, {"coproc", BuiltInTok},
    {"cp", FunctionTok}, {"cpio", FunctionTok}, {"cpp", FunctionTok}, {"crontab", FunctionTok},
    {"csplit", FunctionTok}, {"cut", FunctionTok}, {"date", FunctionTok}, {"dc", FunctionTok},
    {"dd", FunctionTok}, {"deallocvt", FunctionTok}, {"declare", BuiltInTok}, {"df", FunctionTok},
    {"diff", FunctionTok}, {"diff3", FunctionTok}, {"dir", FunctionTok}, {"dircolors", FunctionTok},
    {"dirname", FunctionTok}, {"dirs", BuiltInTok}, {"disown", BuiltInTok}, {"dmesg", FunctionTok},
    {"dnsdomainname", FunctionTok}, {"do", ControlFlowTok}, {"domainname", FunctionTok},
    {"done", ControlFlowTok}, {"du", FunctionTok}, {"dumpkeys", FunctionTok}, {"echo", BuiltInTok},
    {"ed", FunctionTok}, {"egrep", FunctionTok}, {"elif", ControlFlowTok}, {"else", ControlFlowTok},
    {"enable", BuiltInTok}, {"env", FunctionTok}, {"esac", ControlFlowTok}, {"eval", BuiltInTok},
    {"exec", BuiltInTok}, {"exit", BuiltInTok}, {"expand", FunctionTok}, {"export", BuiltInTok},
    {"expr", FunctionTok}, {"false", FunctionTok}, {"fc", BuiltInTok}, {"fg", BuiltInTok},
    {"fgconsole", FunctionTok}, {"fgrep", FunctionTok}, {"fi", ControlFlowTok},
    {"file", FunctionTok}, {"find", FunctionTok}, {"flex", FunctionTok}, {"fmt", FunctionTok},
    {"fold", FunctionTok}, {"for", ControlFlowTok}, {"free", FunctionTok}, {"ftp", FunctionTok},
    {"function", KeywordTok}, {"funzip", FunctionTok}, {"fuser", FunctionTok},
    {"gawk", FunctionTok}, {"gcc", FunctionTok}, {"gdb", FunctionTok}, {"getent", FunctionTok},
    {"getkeycodes", FunctionTok}, {"getopt", FunctionTok}, {"getopts", BuiltInTok},
    {"gettext", FunctionTok}, {"git", FunctionTok}, {"gmake", FunctionTok}, {"grep", FunctionTok},
    {"groff", FunctionTok}, {"groups", FunctionTok}, {"gs", FunctionTok}, {"gunzip", FunctionTok},
    {"gzexe", FunctionTok}, {"gzip", FunctionTok}, {"hash", BuiltInTok}, {"head", FunctionTok},
    {"help", BuiltInTok}, {"hexdump", FunctionTok}, {"history", BuiltInTok},
    {"hostid", FunctionTok}, {"hostname", FunctionTok}, {"iconv", FunctionTok}, {"id", FunctionTok},
    {"if", ControlFlowTok}, {"install", FunctionTok}, {"jobs", BuiltInTok}, {"join", FunctionTok},
    {"kbd_mode", FunctionTok}, {"kbdrate", FunctionTok}, {"kill", BuiltInTok},
    {"killall", FunctionTok}, {"last", FunctionTok}, {"lastb", FunctionTok}, {"ld", FunctionTok},
    {"ldd", FunctionTok}, {"less", FunctionTok}, {"let", BuiltInTok}, {"lex", FunctionTok},
    {"link", FunctionTok}, {"ln", FunctionTok}, {"loadkeys", FunctionTok},
    {"loadunimap", FunctionTok}, {"local", BuiltInTok}, {"locate", FunctionTok},
    {"login", FunctionTok}, {"logname", FunctionTok}, {"logout", BuiltInTok}, {"lp", FunctionTok},
    {"lpr", FunctionTok}, {"ls", FunctionTok}, {"lsattr", FunctionTok}, {"lsmod", FunctionTok},
    {"m4", FunctionTok}, {"make", FunctionTok}, {"man", FunctionTok}, {"mapscrn", FunctionTok},
    {"md5sum", FunctionTok}, {"mesg", FunctionTok}, {"mkdir", FunctionTok}, {"mkfifo", FunctionTok},
    {"mknod", FunctionTok}, {"mktemp", FunctionTok}, {"more", FunctionTok}, {"mount", FunctionTok},
    {"msgfmt", FunctionTok}, {"mv", FunctionTok}, {"namei", FunctionTok}, {"nano", FunctionTok},
    {"netstat", FunctionTok}, {"nice", FunctionTok}, {"nisdomainname", FunctionTok},
    {"nl", FunctionTok}, {"nm", FunctionTok}, {"nohup", FunctionTok}, {"nproc", FunctionTok},
    {"nroff", FunctionTok}, {"numfmt", FunctionTok}, {"od", FunctionTok}, {"openvt", FunctionTok},
    {"passwd", FunctionTok}, {"paste", FunctionTok}, {"patch", FunctionTok},
    {"pathchk", FunctionTok}, {"perl", FunctionTok}, {"pidof", FunctionTok}, {"ping", FunctionTok},
    {"pinky", FunctionTok}, {"popd", BuiltInTok}, {"pr", FunctionTok}, {"printenv", FunctionTok},
    {"printf", BuiltInTok}, {"ps", FunctionTok}, {"ps2ascii", FunctionTok},
    {"ps2epsi", FunctionTok}, {"ps2pdf", FunctionTok}, {"ps2ps", FunctionTok},
    {"pstree", FunctionTok}, {"ptx", FunctionTok}, {"pushd", BuiltInTok}, {"pwd", BuiltInTok},
    {"read", BuiltInTok}, {"readlink", FunctionTok}, {"readonly", BuiltInTok},
    {"realpath", FunctionTok}, {"red", FunctionTok}, {"resizecons", FunctionTok},
    {"return", ControlFlowTok}, {"rev", FunctionTok}, {"rm", FunctionTok}, {"rmdir", FunctionTok},
    {"rsync", FunctionTok}, {"run-parts", FunctionTok}, {"runcon", FunctionTok},
    {"scp", FunctionTok}, {"sed", FunctionTok}, {"select", ControlFlowTok}, {"seq", FunctionTok},
    {"set", BuiltInTok}, {"setfont", FunctionTok}, {"setkeycodes", FunctionTok},
    {"setleds", FunctionTok}, {"setmetamode", FunctionTok}, {"setterm", FunctionTok},
    {"sh", FunctionTok}, {"sha1sum", FunctionTok}, {"sha224sum", FunctionTok},
    {"sha256sum", FunctionTok}, {"sha384sum", FunctionTok}, {"sha512sum", FunctionTok},
    {"shift", BuiltInTok}, {"shopt", BuiltInTok}, {"showkey", FunctionTok}, {"shred", FunctionTok},
    {"shuf", FunctionTok}, {"size", FunctionTok}, {"skill", FunctionTok}, {"sleep", FunctionTok},
    {"snice", FunctionTok}, {"sort", FunctionTok}, {"source", BuiltInTok}, {"split", FunctionTok},
    {"ssh", FunctionTok}, {"ssh-add", FunctionTok}, {"ssh-agent", FunctionTok},
    {"ssh-keygen", FunctionTok}, {"ssh-keyscan", FunctionTok}, {"stat", FunctionTok},
    {"stdbuf", FunctionTok}, {"strings", FunctionTok}, {"strip", FunctionTok},
    {"stty", FunctionTok}, {"su", FunctionTok}, {"sudo", FunctionTok}, {"sum", FunctionTok},
    {"suspend", BuiltInTok}, {"sync", FunctionTok}, {"tac", FunctionTok}, {"tail", FunctionTok},
    {"tar", FunctionTok}, {"tee", FunctionTok}, {"test", BuiltInTok}, {"then", ControlFlowTok},
    {"time", BuiltInTok}, {"timeout", FunctionTok}, {"times", BuiltInTok}, {"touch", FunctionTok},
    {"tput", FunctionTok}, {"tr", FunctionTok}, {"trap", BuiltInTok}, {"troff", FunctionTok},
    {"true", FunctionTok}, {"truncate", FunctionTok}, {"tsort", FunctionTok}, {"tty", FunctionTok},
    {"type", BuiltInTok}, {"typeset", BuiltInTok}, {"ulimit", BuiltInTok}, {"umask", BuiltInTok},
    {"umount", FunctionTok}, {"unalias", BuiltInTok}, {"uname", FunctionTok},
    {"unexpand", FunctionTok}, {"unicode_start", FunctionTok}, {"unicode_stop", FunctionTok},
    {"uniq", FunctionTok}, {"unlink", FunctionTok}, {"unset", BuiltInTok},
    {"until", ControlFlowTok}, {"unxz", FunctionTok}, {"unzip", FunctionTok},
    {"updatedb", FunctionTok}, {"uptime", FunctionTok}, {"users", FunctionTok},
    {"utmpdump", FunctionTok}, {"uuidgen", FunctionTok}, {"valgrind", FunctionTok},
    {"vdir", FunctionTok}, {"vi", FunctionTok}, {"vmstat", FunctionTok}, {"w", FunctionTok},
    {"wait", BuiltInTok}, {"wall", FunctionTok}, {"wc", FunctionTok}, {"wget", FunctionTok},
    {"whatis", FunctionTok}, {"whereis", FunctionTok}, {"which", FunctionTok},
    {"while", ControlFlowTok}, {"who", FunctionTok}, {"whoami", FunctionTok},
    {"write", FunctionTok}, {"xargs", FunctionTok}, {"xdg-open", FunctionTok},
    {"xhost", FunctionTok}, {"xmodmap", FunctionTok}, {"xz", FunctionTok}, {"xzcat", FunctionTok},
    {"yes", FunctionTok}, {"ypdomainname", FunctionTok}, {"zcat", FunctionTok},
    {"zcmp", FunctionTok}, {"zdiff", FunctionTok}, {"zegrep", FunctionTok}, {"zfgrep", FunctionTok},
    {"zforce", FunctionTok}, {"zgrep", FunctionTok}, {"zip", FunctionTok}, {"zless", FunctionTok},
    {"zmore", FunctionTok}, {"znew", FunctionTok}, {"zsh", FunctionTok}, {"zsoelim", FunctionTok},
};
// Here the order rests on the prefix rule and on '-' sorting below letters, as in "ssh" <
// "ssh-add" < "ssh-agent" < "ssh-keygen" < "ssh-keyscan".
static_assert(strictly_sorted(kBashKeywords));

namespace {

// Every identifier of a line is looked up, so the lookup is a hash probe rather than a
// binary search of string compares. Each table gets an open-addressing index built at
// compile time; a slot holds 1 + the entry's position, 0 when it is empty.
constexpr std::size_t kIndexSlots = 1024;  // more than twice the largest table

// Mixes in each byte with XOR and then multiplies. The arithmetic is 32-bit unsigned, whose
// overflow wraps by definition, so the function can run in constant expressions. It gives the same
// value when build_index places a word at compile time and when find_keyword probes for it at run
// time, which lookups depend on.
constexpr std::uint32_t word_hash(std::string_view word) {
  std::uint32_t hash = 2166136261u;
  for (const char c : word) {
    // The cast stops a signed char from sign-extending. Without it, a UTF-8 byte 0xC3 would mix in
    // as 0xFFFFFFC3 instead of 0xC3.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Built once per table at compile time and never changed afterwards, so lookups only read it.
struct KeywordIndex {
  // Value-initialised to zero, which marks every slot empty before build_index fills any. A
  // uint16_t holds 1 + position for tables far below 65535 entries; the largest here has 352.
  std::array<std::uint16_t, kIndexSlots> slots{};
  // Byte length of the table's longest word, for example 13 for C ("static_assert"). A longer word
  // cannot be a keyword, so find_keyword returns before hashing it.
  std::size_t longest = 0;
};

// Inserts entries in table order with linear probing. Each word starts at its masked hash and
// moves to the next slot, wrapping from 1023 to 0, until it finds an empty one. Every entry needs
// a free slot, which holds while each table is shorter than kIndexSlots. The largest table, 352
// entries, fills about a third of the slots, which keeps probe runs short.
constexpr KeywordIndex build_index(std::span<const KeywordEntry> table) {
  KeywordIndex index;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Masking with kIndexSlots - 1 keeps the low 10 bits because 1024 is a power of two. A hash of
    // 0x12345, for example, starts at slot 0x345, which is 837.
    std::size_t slot = word_hash(table[i].word) & (kIndexSlots - 1);
    while (index.slots[slot] != 0) slot = (slot + 1) & (kIndexSlots - 1);
    // Adding 1 keeps position 0 apart from an empty slot. The first C entry, "FILE", is stored as
    // 1.
    index.slots[slot] = static_cast<std::uint16_t>(i + 1);
    // The length is in bytes. All entries are ASCII, so it equals the character count here.
    index.longest = std::max(index.longest, table[i].word.size());
  }
  return index;
}

// These are computed during compilation and stored as constant data, so there is no start-up work,
// and no lookup can run before its index exists.
constexpr KeywordIndex kCIndex = build_index(kCKeywords);
constexpr KeywordIndex kPythonIndex = build_index(kPythonKeywords);
constexpr KeywordIndex kRustIndex = build_index(kRustKeywords);
constexpr KeywordIndex kRubyIndex = build_index(kRubyKeywords);
constexpr KeywordIndex kBashIndex = build_index(kBashKeywords);

// Finds a table's prebuilt index by comparing its data pointer with each of the five arrays. A
// table stored at any other address gets nullptr and the binary-search path, even when its
// contents are equal.
const KeywordIndex* index_of(std::span<const KeywordEntry> table) {
  if (table.data() == kCKeywords) return &kCIndex;
  if (table.data() == kPythonKeywords) return &kPythonIndex;
  if (table.data() == kRustKeywords) return &kRustIndex;
  if (table.data() == kRubyKeywords) return &kRubyIndex;
  if (table.data() == kBashKeywords) return &kBashIndex;
  return nullptr;
}

}  // namespace

// Returns the class of word in table, or nullopt when it is absent. Matching is exact and
// case-sensitive, byte for byte, on both paths.
std::optional<TokenClass> find_keyword(std::span<const KeywordEntry> table, std::string_view word) {
  const KeywordIndex* index = index_of(table);
  if (index == nullptr) {
    // A table of none of the five languages: search it as the sorted list it is.
    const auto it = std::lower_bound(
        table.begin(), table.end(), word,
        [](const KeywordEntry& entry, std::string_view w) { return entry.word < w; });
    // lower_bound gives the first entry not less than word, and it is a hit only if that entry
    // exists and equals word. In {alpha, beta}, "int" lands past the end and misses, while "beta"
    // lands on beta.
    if (it == table.end() || it->word != word) return std::nullopt;
    return it->token_class;
  }
  // Early exit: a 14-byte identifier can never be a C keyword, so it is rejected without hashing
  // or probing. The empty word passes this check and is probed like any other.
  if (word.size() > index->longest) return std::nullopt;
  // Must hash and mask exactly as build_index did, so the search starts where insertion started.
  std::size_t slot = word_hash(word) & (kIndexSlots - 1);
  // Walks the probe run up to the first empty slot. Insertion never passes over an empty slot, so
  // a word present in the table is found before that point. Every index keeps empty slots, so the
  // loop always ends.
  while (const std::uint16_t entry = index->slots[slot]) {
    // Turns the stored 1 + position back into a position. The slot may hold another word whose
    // hash landed nearby, so the full word is compared next.
    const KeywordEntry& candidate = table[entry - 1];
    if (candidate.word == word) return candidate.token_class;
    // Wraps from the last slot to slot 0, as insertion did.
    slot = (slot + 1) & (kIndexSlots - 1);
  }
  // Reached at an empty slot, so the word has no entry, even when its hash shares a probe run with
  // keywords.
  return std::nullopt;
}

}  // namespace vel::highlight
