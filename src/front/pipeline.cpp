// The conversion pipeline: picks reader and writer by format id.
namespace vel::front {}
