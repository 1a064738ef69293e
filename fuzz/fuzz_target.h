// The one entry point every fuzz target defines. libFuzzer calls it in a fuzzing build; in the
// regular build replay_main.cpp calls it on each saved input, so the inputs run as plain tests.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
