#include "texture/TextureWarnings.h"

#include <atomic>

#include "platform/TMessageBox.h"

namespace {

std::atomic<std::uint64_t> gWarningCount{0};

}  // namespace

void ShowTextureWarning(const std::string& caption, const std::string& text,
                        const std::string& detail) {
    gWarningCount.fetch_add(1, std::memory_order_relaxed);
    ShowMessageBox(caption, text, detail);
}

std::uint64_t TextureWarningCount() noexcept {
    return gWarningCount.load(std::memory_order_relaxed);
}
