#include "Tarnwick/Core/Codex/CodexShimInstaller.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

// Runs under dash and bash alike: POSIX sh only, every variable read with a
// default (set -u), and always exec, so the shim never stays as a parent.
constexpr std::string_view script = R"SHIM(#!/bin/sh
# tarnwick codex shim: an interactive codex in this pane talks to the shared
# app-server through the pane's relay; any other use runs codex unchanged.
set -u
real="${TARNWICK_REAL_CODEX:-}"
# A real program that is this script would exec itself forever.
if [ -n "$real" ] && [ "$real" -ef "$0" ]; then real=""; fi
if [ -z "$real" ] || [ ! -f "$real" ] || [ ! -x "$real" ]; then
  found=""
  oldifs=$IFS
  IFS=:
  set -f
  for d in ${PATH:-}; do
    case "$d" in
      /*) ;;
      *) continue ;;
    esac
    case "$d" in
      */tarnwick/codex-shim/bin) continue ;;
    esac
    if [ -f "$d/codex" ] && [ -x "$d/codex" ] && [ ! "$d/codex" -ef "$0" ]; then
      found="$d/codex"
      break
    fi
  done
  set +f
  IFS=$oldifs
  if [ -z "$found" ]; then
    echo "codex: not found" >&2
    exit 127
  fi
  exec "$found" "$@"
fi
sock="${TARNWICK_CODEX_PROXY_SOCKET:-}"
if [ -z "$sock" ] || [ ! -S "$sock" ]; then exec "$real" "$@"; fi
sub=""
skip=0
for a in "$@"; do
  if [ "$skip" = 1 ]; then skip=0; continue; fi
  case "$a" in
    -h|--help|-V|--version|--remote|--remote=*) exec "$real" "$@" ;;
    -c|--config|-m|--model|-p|--profile|-C|--cd|-s|--sandbox|-a|--ask-for-approval|--enable|--disable|-i|--image|--add-dir|--local-provider|--remote-auth-token-env) skip=1 ;;
    --) break ;;
    -*) ;;
    *) sub="$a"; break ;;
  esac
done
case "$sub" in
  ""|resume|fork) ;;
  *) exec "$real" "$@" ;;
esac
name="${sock##*/}"
name="${name%.sock}"
name="${name#p-}"
home="${sock%/*}/relay-$name.home"
# Only a regular file of ours names the home.
if [ -f "$home" ] && [ ! -L "$home" ] && [ -O "$home" ]; then
  line=""
  IFS= read -r line < "$home" || true
  if [ -n "$line" ]; then
    CODEX_HOME="$line"
    export CODEX_HOME
  else
    unset CODEX_HOME
  fi
fi
exec "$real" --remote "unix://$sock" "$@"
)SHIM";

constexpr std::size_t maxShimBytes = 64 * 1024;

}  // namespace

std::string_view CodexShimInstaller::scriptText() {
    return script;
}

std::optional<std::string> CodexShimInstaller::binDir() {
    return base::appDataFolder() + "/codex-shim/bin";
}

bool CodexShimInstaller::install(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    const std::string file = folder + "/codex";
    if (const auto installed = base::readWholeFile(file, maxShimBytes, base::FinalLink::refuse);
        installed && *installed == script)
        return ::access(file.c_str(), X_OK) == 0;
    if (!base::writeFileAtomically(file, script))
        return false;
    if (::chmod(file.c_str(), 0755) != 0)
        return false;
    TWDebugLog::log("codex shim: 設置 " + file);
    return true;
}

std::vector<std::string> CodexShimInstaller::environmentAdditions(const std::string& realCodex,
                                                                  const std::string& proxySocket,
                                                                  std::optional<std::string> folder,
                                                                  std::optional<std::string> ownPath) {
    if (!folder)
        folder = binDir();
    if (!folder || !install(*folder))
        return {};
    if (!ownPath) {
        const char* path = std::getenv("PATH");
        ownPath = path ? std::string(path) : std::string("/usr/bin:/bin");
    }
    return {"PATH=" + *folder + ":" + *ownPath, "TARNWICK_CODEX_SHIM_DIR=" + *folder,
            "TARNWICK_REAL_CODEX=" + realCodex, "TARNWICK_CODEX_PROXY_SOCKET=" + proxySocket};
}

}  // namespace tarnwick
