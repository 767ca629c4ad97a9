#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelmar {

class TFunction;
class TSymbolTable;
struct TPatternState;

// A pattern function compiled to compute a row of points at once: each step
// of the function is done for every point of the row before the next step
// begins, so that the work of choosing a step is shared by the points
// instead of repeated for each (the function's call, its variables, its
// operators, its calls of sqrt).
//
// Only functions that can give exactly what their calls give compile: the
// parameters, variables and value are integers or floating values; the body
// declares, assigns (locals only), branches with if and else, returns, and
// calls script functions of the same kind (inlined, none recursive) and the
// functions of Math and of the noise. Every operation is the one the
// language does on those numbers, in the same order, so each point gets the
// very value its call would. An if runs both branches, each on the points
// its condition chooses; a return ends the function for the points that
// reach it.
//
// What a call would report (a division by zero, a square root of a
// negative number, a function that ends without return) the lanes do not:
// a row in which a point meets it is computed point by point instead,
// which gives the error where the call gives it.
class TLaneProgram final {
public:
    // Points in a row, at most.
    static constexpr std::size_t kLanes = 256;

    // The program of function, with the globals and functions of run (as
    // main left them: their kinds never change); null when the function
    // does anything the lanes do not do, and then each point calls it.
    [[nodiscard]] static std::unique_ptr<TLaneProgram> Compile(const TFunction& function,
                                                               const TSymbolTable& run);
    ~TLaneProgram();
    TLaneProgram(const TLaneProgram&) = delete;
    TLaneProgram& operator=(const TLaneProgram&) = delete;

    // Runs the program on one thread, with the lanes of its values.
    class TRunner final {
    public:
        // globals: the values of the run's globals that the points read (a
        // frozen copy); pattern: the settings of noise() and
        // turbulence_sum(). Both, and program, must outlive the runner.
        TRunner(const TLaneProgram& program, const TSymbolTable& globals,
                const TPatternState& pattern);
        ~TRunner();
        TRunner(const TRunner&) = delete;
        TRunner& operator=(const TRunner&) = delete;

        // The function's values, converted to floating, at the count points
        // (x[i], y[i], z[i]), count at most kLanes, into values; false when a
        // point meets what the lanes leave to the calls (values then holds
        // nothing of use).
        [[nodiscard]] bool Run(const double* x, const double* y, const double* z, double* values,
                               std::size_t count) noexcept;

    private:
        struct TState;
        std::unique_ptr<TState> state_;  // owned
    };

    struct TCode;  // the compiled steps

private:
    explicit TLaneProgram(std::unique_ptr<TCode> code);

    std::unique_ptr<TCode> code_;  // owned
};

}  // namespace pelmar
