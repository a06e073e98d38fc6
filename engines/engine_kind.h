#pragma once

// Which engine produced a set of results: says how they are read and written out.
enum class engine_kind_e : int {
    fat = 0,
    ntfs = 1,
    deep = 2,
};
