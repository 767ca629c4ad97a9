/*
 * Records the script calls an error passes through and prints them as a trace, innermost call
 * first. While the error travels outward, NoteLine holds a line until the next Leave call stores
 * it in a frame through Push, which then forgets it. Push keeps the first frames for good and the
 * latest ones in a ring, so deep recursion takes bounded space; Format and InnermostLine read them
 * back through FrameAt. Without Clear between two errors, the second one's frames would follow the
 * first one's.
 */
#include "script/core/TCallTrace.h"

#include <exception>

#include "script/core/TExpression.h"
#include "script/core/TScriptObject.h"

namespace pelmar {

void TCallTrace::NoteLine(int line) noexcept {
    // The first line noted since the last frame wins, so enclosing calls noted later cannot
    // replace the innermost one.
    if (pendingLine == 0) {
        pendingLine = line;
    }
}

void TCallTrace::LeaveFunction(const std::string& name, int definitionLine) noexcept {
    Push(TFrameKind::Function, name, {}, pendingLine != 0 ? pendingLine : definitionLine);
}

void TCallTrace::LeaveGlobal(const std::string& name, int line) noexcept {
    Push(TFrameKind::Global, name, {}, pendingLine != 0 ? pendingLine : line);
}

void TCallTrace::LeaveBuiltIn(const TScriptObject* object, const std::string& name) noexcept {
    if (object == nullptr) {
        Push(TFrameKind::BuiltIn, name, {}, 0);
        return;
    }
    // The class name is made by the object; without room for it the method
    // stands alone.
    std::string className;
    try {
        className = object->GetClassName();
        className += '.';
    } catch (const std::exception&) {
        // Drops a class name whose dot could not be added, which would otherwise run into the
        // method name.
        className.clear();
    }
    Push(TFrameKind::BuiltIn, className, name, 0);
}

void TCallTrace::Clear() noexcept {
    depth = 0;
    pendingLine = 0;
}

void TCallTrace::Push(TFrameKind kind, std::string_view name, std::string_view suffix,
                      int line) noexcept {
    TFrame& frame = depth < InnermostKept
                        ? innermost[depth]
                        : outermost[(depth - InnermostKept) % OutermostKept];
    frame.kind = kind;
    frame.line = line;
    // The slots are reused from error to error, so once their names have
    // grown, assigning allocates nothing.
    try {
        frame.name.assign(name).append(suffix);
    } catch (const std::exception&) {
        frame.name.clear();
    }
    // Counts the frame even when its name was lost, so positions and the skipped count stay right.
    ++depth;
    pendingLine = 0;
}

// Position must be below depth and not in the skipped middle, whose ring slots now hold later
// frames.
const TCallTrace::TFrame& TCallTrace::FrameAt(std::size_t position) const noexcept {
    return position < InnermostKept ? innermost[position]
                                    : outermost[(position - InnermostKept) % OutermostKept];
}

std::string TCallTrace::Format(std::string_view file) const {
    std::string lines;
    const auto append = [&](std::size_t position) {
        const TFrame& frame = FrameAt(position);
        lines += "  at ";
        if (frame.kind == TFrameKind::Global) {
            lines.append(frame.name.empty() ? "<global" : "<global ").append(frame.name).append(">");
        } else {
            lines += frame.name;
        }
        if (frame.kind == TFrameKind::BuiltIn) {
            lines += " (built-in)\n";
            return;
        }
        lines.append(" (").append(file);
        if (frame.line != 0) {
            lines.append(":").append(std::to_string(frame.line));
        }
        lines += ")\n";
    };
    if (depth <= InnermostKept + OutermostKept) {
        for (std::size_t position = 0; position < depth; ++position) {
            append(position);
        }
        return lines;
    }
    for (std::size_t position = 0; position < InnermostKept; ++position) {
        append(position);
    }
    // With 3 innermost and 2 outermost slots, say, a depth of 7 prints positions 0 to 2, skips 2,
    // then prints 5 and 6 from ring slots 0 and 1.
    const std::size_t skipped = depth - InnermostKept - OutermostKept;
    lines.append("  ... ")
        .append(std::to_string(skipped))
        .append(skipped == 1 ? " more call ...\n" : " more calls ...\n");
    for (std::size_t position = depth - OutermostKept; position < depth; ++position) {
        append(position);
    }
    return lines;
}

void NoteLineOnError(TSymbolTable& symbols, const TFunctionCallNode& call) noexcept {
    symbols.GetTrace().NoteLine(call.GetLine());
}

void LeaveBuiltInOnError(TSymbolTable& symbols, const TScriptObject* object,
                         const TFunctionCallNode& call) noexcept {
    symbols.GetTrace().LeaveBuiltIn(object, call.GetName());
}

int TCallTrace::InnermostLine() const noexcept {
    const std::size_t kept = depth < InnermostKept ? depth : InnermostKept;
    for (std::size_t position = 0; position < kept; ++position) {
        if (const int line = FrameAt(position).line; line > 0) {
            return line;
        }
    }
    return 0;
}

}  // namespace pelmar
