/*
 * Looks up heading sizes and spacings by level through one clamping helper, and builds the default
 * configuration.
 */
#include "Quillset/Style/MarkdownEditorConfiguration.h"

#include <algorithm>

namespace quillset {

namespace {

double element(const std::vector<double>& values, int64_t level, double whenEmpty) {
    // Must come first: the clamp below never goes under 1, so an empty array would be read at
    // index 0.
    if (values.empty()) return whenEmpty;
    const int64_t n = int64_t(values.size());
    // With six values, level 9 reads index 5 and level 0 reads index 0.
    return values[size_t(std::max<int64_t>(1, std::min(level, n)) - 1)];
}

}  // namespace

double MarkdownEditorConfiguration::HeadingStyle::fontMultiplierFor(int64_t level) const {
    return element(fontMultipliers, level, 1);
}

double MarkdownEditorConfiguration::HeadingStyle::topSpacingEmFor(int64_t level) const {
    return element(topSpacingEm, level, 0);
}

MarkdownEditorConfiguration MarkdownEditorConfiguration::defaults() {
    MarkdownEditorConfiguration c{.theme = MarkdownEditorTheme::defaults(),
                                  .services = MarkdownEditorServices::defaults()};
    return c;
}

}  // namespace quillset
