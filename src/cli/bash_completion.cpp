/*
 * Writes a program's bash completion script as one string: the shared shell helpers, a function
 * for that program, and the "complete" line that binds the two. The options are walked once; that
 * pass writes a case branch for an option with a value, gathers the long names, and keeps what the
 * plain arguments may be for the end. What a value may be becomes a call of a shell helper, with
 * its words quoted for bash.
 */
#include "bash_completion.h"

#include <cctype>

namespace veltra::cli {

namespace {

// Every file declares these helpers alike, so that whichever was loaded last serves all.
constexpr const char* kHelpers = R"(# _veltra_words CUR SEPARATOR WORD...: the words that start with what was
# typed, in any case; with a separator, the last item of a list "A,B".
_veltra_words()
{
    local cur=$1 separator=$2 head= word
    shift 2
    # The text as the program will read it: without the opening quote and the backslashes.
    case $cur in \"*|\'*) cur=${cur:1} ;; esac
    cur=${cur//\\/}
    if [[ -n $separator && $cur == *"$separator"* ]]; then
        head=${cur%"$separator"*}$separator
        cur=${cur##*"$separator"}
    fi
    for word; do
        [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$head$word")
    done
    # readline then quotes each match as it quotes a file name with blanks.
    compopt -o filenames 2>/dev/null
    return 0
}

# _veltra_files CUR KIND [EXTENSION]: folders, and the files (KIND f) whose
# name ends in "." EXTENSION in any case, or folders alone (KIND d).
_veltra_files()
{
    local cur=$1 pattern= i c
    case $cur in \"*|\'*) cur=${cur:1} ;; esac
    compopt -o filenames 2>/dev/null
    if [[ $2 == d ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return 0
    fi
    for ((i = 0; i < ${#3}; i++)); do
        c=${3:i:1}
        pattern+="[${c,,}${c^^}]"
    done
    if [[ -z $3 ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X "!*.$pattern" -- "$cur")
    fi
    return 0
}
)";

// @p text as one word of bash, in single quotes.
std::string quoted(const std::string& text)
{
    // Bash allows no escape inside single quotes, so a quote closes the word, adds \' and opens it
    // again: it's becomes 'it'\''s'. Empty text gives '', which bash still counts as a word.
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The command that offers what @p completion says for the text in "$cur".
std::string offer(const Completion& completion)
{
    switch (completion.kind) {
    case Completion::Kind::Nothing: return "return 0";
    case Completion::Kind::Folders: return "_veltra_files \"$cur\" d";
    case Completion::Kind::Files: return "_veltra_files \"$cur\" f " + quoted(completion.extension);
    case Completion::Kind::Words: {
        // The helper reads the separator as its second argument, so it is passed even when there
        // is none: 0 gives '', a comma gives ','. Without it the first word would be taken for the
        // separator.
        std::string command = "_veltra_words \"$cur\" " +
                              quoted(std::string(completion.separator ? 1 : 0, completion.separator));
        for (const std::string& word : completion.words)
            command += " \\\n                " + quoted(word);
        return command;
    }
    }
    return "return 0";
}

std::string functionName(const std::string& program)
{
    // "veltra-decoder" gives "_veltra_decoder". The cast is needed because isalnum() is undefined
    // for a negative char.
    std::string name = "_";
    for (const char c : program)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace

std::string bashCompletionScript(const std::string& program, const std::vector<CompletedOption>& options)
{
    const std::string function = functionName(program);
    std::string script =
        "# bash completion for " + program + ", made by " + program + " --bash-completion\n\n";
    script += kHelpers;
    script += "\n" + function + "()\n{\n";
    // With the cursor on "ab" in "--csv=ab", the word before is "=", so prev is taken from two
    // words back, "--csv". With the cursor on the "=" itself, cur is emptied so that every value
    // is offered.
    script += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
              "    COMPREPLY=()\n"
              "    # bash parts \"--option=value\" into three words, the \"=\" one of them.\n"
              "    if [[ $cur == = ]]; then\n"
              "        cur= prev=${COMP_WORDS[COMP_CWORD-1]}\n"
              "    elif ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD-1]} == = ]]; then\n"
              "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
              "    elif ((COMP_CWORD > 0)); then\n"
              "        prev=${COMP_WORDS[COMP_CWORD-1]}\n"
              "    fi\n"
              "    case $prev in\n";
    std::string names;
    Completion arguments;
    for (const CompletedOption& option : options) {
        // An entry without names stands for the arguments. It gets no branch; of several, the last
        // one decides.
        if (option.names.empty()) {
            arguments = option.completion;
            continue;
        }
        // Names such as "-h" and "--help" join to the case pattern "-h|--help". Short names are
        // matched there but not offered.
        std::string alternatives;
        for (const std::string& name : option.names) {
            alternatives += (alternatives.empty() ? "" : "|") + name;
            if (name.starts_with("--"))
                names += " \\\n                " + name;
        }
        if (!option.takesValue)
            continue;
        script += "        " + alternatives + ")\n";
        // An option whose value has no suggestions still gets its branch and "return 0"; otherwise
        // the arguments' files would be offered as its value.
        if (option.completion.kind != Completion::Kind::Nothing)
            script += "            " + offer(option.completion) + "\n";
        script += "            return 0 ;;\n";
    }
    // This test comes after the case, so a word typed as an option's value goes to that value's
    // branch even when it starts with "-".
    script += "    esac\n"
              "    if [[ $cur == -* ]]; then\n"
              "        _veltra_words \"$cur\" ''" +
              names +
              "\n"
              "        return\n"
              "    fi\n"
              "    " +
              offer(arguments) +
              "\n"
              "}\n\n"
              "complete -F " +
              function + " " + program + "\n";
    return script;
}

} // namespace veltra::cli
