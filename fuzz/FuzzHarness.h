#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pelmar {

// The work each fuzz target does with one input. The libFuzzer entry points
// (fuzz/*Fuzzer.cpp, built with clang) and the test that replays the saved
// findings (tests/fuzz, built with the project's compilers) call the same
// functions, so a saved input is run exactly as the fuzzer ran it.
//
// Every function returns an empty text when the input was handled as it
// should be, else a description of the broken promise (the entry points
// abort with it, the test fails with it). Crashes, leaks and undefined
// behaviour are caught by the sanitizers, not here.
namespace fuzz {

// Loop rounds and calls a fuzzed script may make (TStepBudget): enough for
// every path a short script can take, few enough that a script looping for
// ever ends within a fraction of a second.
inline constexpr std::uint64_t kStepBudget = 20000;

// The longest string of a fuzzed run, in bytes. Strings of the real limit
// (256 MiB) take seconds to copy once; in a loop of the whole budget they
// would make the fuzzer report slow scripts instead of faults. The limit's
// own checks run alike at any size.
inline constexpr std::size_t kStringLength = std::size_t{64} << 10;

// The stack of a fuzzed run, in bytes: room for a few thousand nested
// calls beyond the interpreter's reserve (4 MiB). Under the sanitizers a
// call costs tens of microseconds, so the build's full stack would let one
// runaway recursion take seconds; the depth check runs alike at any size.
inline constexpr std::size_t kStackBytes = std::size_t{12} << 20;

// The renderer target draws frames of this size, this many per texture...
inline constexpr int kFrameSide = 8;
inline constexpr int kFramesPerTexture = 2;
// ...for at most this many textures of a run...
inline constexpr std::size_t kMaxTexturesRendered = 4;
// ...whose layers need at most this many noise evaluations per pixel
// together; costlier textures are skipped, as their cost grows with the
// script, not with a fault of the renderer.
inline constexpr std::int64_t kMaxNoisePerPixel = 8192;

// The bytes through the script tokenizer to the end: every token read once,
// given back and read again. Fails when the tokenizer makes more tokens than
// there are bytes (a token that consumes nothing would loop for ever) or its
// line number goes back.
[[nodiscard]] std::string TokenizeBytes(std::span<const std::uint8_t> bytes);

// The bytes as a script source, parsed and run as the runner runs a file,
// with the step budget, nothing on standard input and every output and
// message box kept from sight; twice, in the execution form and with the
// parse tree's own evaluator. Fails when a run ends in no outcome the runner
// knows, or when the two differ in how the run ends, what it prints or what
// it reports (unless one of them ended at the call-depth limit, which the
// tree's evaluator reaches earlier: its recursion takes the machine's stack).
[[nodiscard]] std::string RunScriptBytes(std::span<const std::uint8_t> bytes);

// The processor time a script's parse may take: this much for any input,
// and this much more per byte. Parsing is linear in the source, so a
// script of the fuzzer's largest size (4096 bytes) parses in milliseconds
// even under the sanitizers; a source that takes longer has met something
// slower than linear (a look-ahead that copied the tokens it passed took
// half a second for 4096 '*').
inline constexpr double kParseSeconds = 0.05;
inline constexpr double kParseSecondsPerByte = 25e-6;
// The steps its run may take: parsing alone is measured, and the global
// initial values, which run while the source is parsed, are few.
inline constexpr std::uint64_t kParseStepBudget = 1000;

// The bytes as a script source, parsed and run as RunScriptBytes runs them,
// in the execution form with kParseStepBudget steps. Fails when the run
// took more processor time than kParseSeconds + kParseSecondsPerByte per
// byte.
[[nodiscard]] std::string ParseBytesInLinearTime(std::span<const std::uint8_t> bytes);

// RunScriptBytes, then the textures the script declared rendered as the
// render tool would, through the fast renderer and the reference renderer.
// Fails when the two disagree on a pixel.
[[nodiscard]] std::string RenderScriptBytes(std::span<const std::uint8_t> bytes);

}  // namespace fuzz

}  // namespace pelmar
