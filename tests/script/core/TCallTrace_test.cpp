#include "script/core/TCallTrace.h"

#include <gtest/gtest.h>

#include <string>

#include "script/objects/Vector.h"
#include "tests/TextLines.h"

namespace pelmar {

namespace {

// Notes as an error leaves them, innermost first: within a call the first
// line noted is the one that was running; a call without a line takes its
// fallback; a built-in call has none.
TEST(CallTrace, CallsAreFormattedInnermostFirstWithTheirLines) {
    TCallTrace trace;
    const Vector vector;
    trace.LeaveBuiltIn(&vector, "getAt");
    trace.NoteLine(5);  // the call node of getAt
    trace.NoteLine(4);  // the statement around it
    trace.LeaveFunction("last", 1);
    trace.LeaveFunction("defaults", 9);  // failed in a default value: no line noted
    trace.LeaveBuiltIn(nullptr, "log");
    trace.NoteLine(12);
    trace.LeaveGlobal("table", 11);
    trace.LeaveGlobal("", 20);  // a top-level statement that declares nothing
    EXPECT_EQ(trace.Depth(), 6u);
    EXPECT_EQ(trace.Format("dir/a.inc"),
              "  at Vector.getAt (built-in)\n"
              "  at last (dir/a.inc:5)\n"
              "  at defaults (dir/a.inc:9)\n"
              "  at log (built-in)\n"
              "  at <global table> (dir/a.inc:12)\n"
              "  at <global> (dir/a.inc:20)\n");

    // A caught error leaves nothing behind, not even a line noted.
    trace.NoteLine(30);
    trace.Clear();
    EXPECT_EQ(trace.Format("a.inc"), "");
    trace.LeaveFunction("main", 2);
    EXPECT_EQ(trace.Format("a.inc"), "  at main (a.inc:2)\n");
}

// Up to 25 calls are shown whole; beyond, the innermost 20, one line for
// those between, and the outermost 5, also after half a million.
TEST(CallTrace, DeepTracesKeepTheInnermostAndOutermostCalls) {
    const struct {
        std::size_t depth;
        const char* cut;  // the line between; "" for none
    } cases[] = {
        {0, ""},
        {25, ""},
        {26, "  ... 1 more call ..."},
        {27, "  ... 2 more calls ..."},
        {500'001, "  ... 499976 more calls ..."},
    };
    // Call n is the function fn, left on line n % 1000 + 1.
    const auto name = [](std::size_t call) {
        std::string text = "f";
        text += std::to_string(call);
        return text;
    };
    const auto line = [&name](std::size_t call) {
        std::string text = "  at ";
        text.append(name(call)).append(" (a.inc:").append(std::to_string(call % 1000 + 1));
        return text + ")";
    };
    for (const auto& c : cases) {
        TCallTrace trace;
        for (std::size_t call = 0; call < c.depth; ++call) {
            trace.NoteLine(static_cast<int>(call % 1000) + 1);
            trace.LeaveFunction(name(call), 0);
        }
        std::vector<std::string> expected;
        if (*c.cut == '\0') {
            for (std::size_t call = 0; call < c.depth; ++call) {
                expected.push_back(line(call));
            }
        } else {
            for (std::size_t call = 0; call < 20; ++call) {
                expected.push_back(line(call));
            }
            expected.emplace_back(c.cut);
            for (std::size_t call = c.depth - 5; call < c.depth; ++call) {
                expected.push_back(line(call));
            }
        }
        EXPECT_EQ(test_support::SplitLines(trace.Format("a.inc")), expected) << c.depth;
        EXPECT_EQ(trace.Depth(), c.depth);
    }
}

}  // namespace

}  // namespace pelmar
