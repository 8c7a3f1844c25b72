#pragma once
// The tree's JSON form: writer and reader.
#include "ast/json_read.hpp"   // IWYU pragma: export
#include "ast/json_write.hpp"  // IWYU pragma: export
