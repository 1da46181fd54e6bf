#pragma once
// Which files the code editor takes and how it speaks of them: code-like
// names, image extensions, the editable-text test and the load-failure text.

#include <optional>
#include <set>
#include <string>

#include "Tarnwick/Core/Editor/FileBackedTextDocument.h"

namespace tarnwick {

class EditorFileClassification {
public:
    EditorFileClassification() = delete;

    static const std::set<std::string>& codeExtensions();
    static const std::set<std::string>& imageExtensions();
    static const std::set<std::string>& codeFileNames();

    // The lower-cased extension: after the last dot, none for a name whose
    // only dot leads it.
    static std::string extensionOf(const std::string& name);
    static bool isCodeLikeFile(const std::string& path);
    static bool isImageFile(const std::string& path);
    // A regular file of at most 2 MiB whose bytes are UTF-8.
    static bool isEditableTextFile(const std::string& path);
    // The strings-table key of a load failure (nothing: not a load error).
    static const char* loadErrorKey(const std::optional<LoadError>& error);
    // "#rrggbb" from sRGB components in 0...1.
    static std::string hexString(double red, double green, double blue);
};

}  // namespace tarnwick
