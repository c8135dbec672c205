// SPDX-License-Identifier: GPL-2.0-or-later
// The libFuzzer entry of each target: built once per input kind, with
// FUZZ_INPUT naming its function in fuzz_inputs.h.
#include "fuzz_inputs.h"

#ifndef FUZZ_INPUT
#error "FUZZ_INPUT names the input function of the target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzinput::FUZZ_INPUT(data, size);
    return 0;
}
