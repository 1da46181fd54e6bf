#include "Tarnwick/Core/Panes/ShellIntegrationScripts.h"

namespace tarnwick::panes {

// Read by "bash --rcfile" in place of ~/.bashrc. A login start is an
// interactive shell told so by TARNWICK_BASH_LOGIN: bash gives no rc file to
// a login shell, so this one reads what a login bash reads. Before every
// prompt: 133 D with the last status, 133 A, the folder (OSC 7), and 133 B
// kept at the end of PS1; PS0 carries 133 C. The user's PROMPT_COMMAND runs
// between them and still sees the command's status.
std::string bashRcBody() {
    return R"sh(if [[ -n "${TARNWICK_BASH_LOGIN:-}" ]]; then
    unset TARNWICK_BASH_LOGIN
    [[ -r /etc/profile ]] && builtin source /etc/profile
    for _tarnwick_file in ~/.bash_profile ~/.bash_login ~/.profile; do
        if [[ -r "$_tarnwick_file" ]]; then
            builtin source "$_tarnwick_file"
            break
        fi
    done
    unset _tarnwick_file
elif [[ -r ~/.bashrc ]]; then
    builtin source ~/.bashrc
fi

__tarnwick_prompt_start() {
    local status=$?
    builtin printf '\e]133;D;%s\a\e]133;A\a' "$status"
    return $status
}
__tarnwick_prompt_end() {
    local status=$?
    if [[ "$PWD" != "${__tarnwick_pwd-}" ]]; then
        __tarnwick_pwd=$PWD
        local LC_ALL=C i c url=
        for ((i = 0; i < ${#PWD}; i++)); do
            c=${PWD:i:1}
            case $c in
                [a-zA-Z0-9/._~-]) url+=$c ;;
                *) builtin printf -v c '%%%02X' "'$c"; url+=$c ;;
            esac
        done
        __tarnwick_osc7=$'\e]7;file://'"$HOSTNAME$url"$'\a'
    fi
    builtin printf '%s' "$__tarnwick_osc7"
    [[ "$PS1" == *'\e]133;B\a'* ]] || PS1+='\[\e]133;B\a\]'
    [[ "${PS0-}" == *'\e]133;C\a'* ]] || PS0+='\e]133;C\a'
    return $status
}
if [[ "$PROMPT_COMMAND" != *__tarnwick_prompt_start* ]]; then
    if [[ "$(builtin declare -p PROMPT_COMMAND 2>/dev/null)" == "declare -a"* ]]; then
        PROMPT_COMMAND=(__tarnwick_prompt_start "${PROMPT_COMMAND[@]}" __tarnwick_prompt_end)
    else
        PROMPT_COMMAND="__tarnwick_prompt_start${PROMPT_COMMAND:+
$PROMPT_COMMAND}
__tarnwick_prompt_end"
    fi
fi

# After the user's files: a profile that rebuilds PATH puts the shim behind
# the real codex.
if [[ -n "${TARNWICK_CODEX_SHIM_DIR:-}" && -d "$TARNWICK_CODEX_SHIM_DIR" ]]; then
    _tarnwick_path=":$PATH:"
    _tarnwick_path=${_tarnwick_path//:"$TARNWICK_CODEX_SHIM_DIR":/:}
    _tarnwick_path=${_tarnwick_path#:}
    PATH="$TARNWICK_CODEX_SHIM_DIR:${_tarnwick_path%:}"
    export PATH
    unset _tarnwick_path
fi)sh";
}

// Sourced by "fish --init-command", after the user's config. fish_prompt is
// wrapped so that 133 B follows the prompt it prints.
std::string fishInitBody() {
    return R"sh(if status is-interactive; and not set -q __tarnwick_ready
    set -g __tarnwick_ready 1
    function __tarnwick_prompt_start --on-event fish_prompt
        builtin printf '\e]133;D;%s\a\e]133;A\a' $status
        builtin printf '\e]7;file://%s%s\a' $hostname (string escape --style=url -- $PWD)
    end
    function __tarnwick_preexec --on-event fish_preexec
        builtin printf '\e]133;C\a'
    end
    if functions -q fish_prompt; and not functions -q __tarnwick_user_prompt
        functions -c fish_prompt __tarnwick_user_prompt
        function fish_prompt
            __tarnwick_user_prompt
            builtin printf '\e]133;B\a'
        end
    end
    if set -q TARNWICK_CODEX_SHIM_DIR; and test -d "$TARNWICK_CODEX_SHIM_DIR"
        set -gx PATH $TARNWICK_CODEX_SHIM_DIR (string match -v -- $TARNWICK_CODEX_SHIM_DIR $PATH)
    end
end)sh";
}

}  // namespace tarnwick::panes
