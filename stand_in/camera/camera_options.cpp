// The table-driven parser, the usage text and the camera's own rows.
#include "camera_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera_tool.h"

// Options are parsed against tables of rows, each giving an option's name, kind, limits and the
// field its value goes to, so one parser serves different option structs. options_parse looks for
// a help or version request first, then walks the arguments, storing values and marking rows as
// given. Rules between options are checked after the walk, so their order on the command line does
// not matter. A failure leaves its reason in *error, and values stored before it stay stored. The
// usage text comes from the same rows, and options_exit turns a help, version or error result into
// output and an exit status.
constexpr uint32_t OPTIONS_MAX_MS = 86400000; // a day

// The cast holds only because camera_option_table pairs these rows with a camera_options; rows for
// another struct need their own accessor.
static camera_options *camera(void *opts) {
    return static_cast<camera_options *>(opts);
}

// The lambdas capture nothing and find the field in whatever struct they are handed, so the table
// can be constant and hold no pointers to options. The fault positions start at 1 because 0 in the
// field means the fault is off: typing 0 is refused.
static constexpr option_row CAMERA_ROWS[] = {
    option_number("rate", "FPS", 0, 1000000, [](void *o) { return &camera(o)->rate; }),
    option_text("log", "FILE", [](void *o) { return &camera(o)->log_path; }).wanting("a file"),
    option_text("ready", "FILE", [](void *o) { return &camera(o)->ready_path; }).wanting("a file"),
    option_number("silent-at", "K", 1, UINT32_MAX,
                  [](void *o) { return &camera(o)->faults.silent_at; })
        .with_option("silent-ms")
        .new_line(),
    option_number("silent-ms", "N", 0, OPTIONS_MAX_MS,
                  [](void *o) { return &camera(o)->faults.silent_ms; }),
    option_number("repeat-header-at", "K", 1, UINT32_MAX,
                  [](void *o) { return &camera(o)->faults.repeat_header_at; }),
    option_number("bad-magic-at", "K", 1, UINT32_MAX,
                  [](void *o) { return &camera(o)->faults.bad_magic_at; }),
    option_number("short-payload-at", "K", 1, UINT32_MAX,
                  [](void *o) { return &camera(o)->faults.short_payload_at; })
        .new_line(),
    option_number("cut-payload-at", "K", 1, UINT32_MAX,
                  [](void *o) { return &camera(o)->faults.cut_payload_at; }),
    option_number("stall-cmd", "K", 1, UINT32_MAX,
                  [](void *o) { return &camera(o)->faults.stall_cmd; }),
    option_number("no-reply-cmd", "K", 1, UINT32_MAX,
                  [](void *o) { return &camera(o)->faults.no_reply_cmd; }),
    option_flag("no-interface", [](void *o) { return &camera(o)->no_interface; }).new_line(),
    option_number("disconnect-at", "K", 1, UINT32_MAX,
                  [](void *o) { return &camera(o)->faults.disconnect_at; }),
};

// The table keeps a pointer to opts, so the struct has to live until parsing is done.
option_table camera_option_table(camera_options *opts) {
    return {CAMERA_ROWS, sizeof CAMERA_ROWS / sizeof CAMERA_ROWS[0], opts};
}

namespace {

// A row found by name: its table and index.
struct option_at {
    // The table is kept, not just the row, because storing a value needs the table's opts and the
    // given flags are indexed by table.
    const option_table *table;
    size_t index;
    const option_row &row() const {
        return table->rows[index];
    }
};

struct option_parser {
    const option_table *tables;
    size_t count;
    std::vector<std::vector<bool>> given; // by table and row
};

} // namespace

// A refused row of that name, which hides the others.
static bool options_refused(const option_table *tables, size_t count, const char *name) {
    for (size_t t = 0; t < count; t++)
        for (size_t i = 0; i < tables[t].count; i++)
            if (tables[t].rows[i].kind == OPTION_REFUSED &&
                strcmp(tables[t].rows[i].name, name) == 0)
                return true;
    return false;
}

// A refused row does not hide itself, so options_find can still reach it and options_one can give
// its reason.
static bool options_hidden(const option_table *tables, size_t count, const option_row &row) {
    return row.kind != OPTION_REFUSED && options_refused(tables, count, row.name);
}

// The row called name, or the one row whose name begins with the n bytes
// given; false when there is none or more than one.
static bool options_find(const option_table *tables, size_t count, const char *name, size_t n,
                         option_at *found) {
    // Names may be shortened while they stay unique. Among the camera's own rows "rep" finds
    // repeat-header-at, but "silent" fits both silent-at and silent-ms and fails.
    int matches = 0;
    for (size_t t = 0; t < count; t++) {
        for (size_t i = 0; i < tables[t].count; i++) {
            const option_row &row = tables[t].rows[i];
            if (options_hidden(tables, count, row) || strncmp(row.name, name, n) != 0)
                continue;
            // All n bytes matched, so a row name ending here is the exact name. It wins at once,
            // even if longer names begin with it.
            if (row.name[n] == '\0') {
                *found = {&tables[t], i};
                return true;
            }
            *found = {&tables[t], i};
            matches++;
        }
    }
    // When this is false, *found may still hold one of several matches, so callers read it only
    // after true.
    return matches == 1;
}

bool options_number(const char *text, uint32_t min, uint32_t max, uint32_t *value) {
    // strtoul would skip leading spaces and accept a sign, turning "-1" into a huge number, so the
    // text has to begin with a digit.
    if (*text < '0' || *text > '9')
        return false;
    // strtoul reports overflow through errno but does not clear it on success, so an older error
    // would otherwise look like a bad number.
    errno = 0;
    char *end = nullptr;
    unsigned long v = strtoul(text, &end, 10);
    // The range is checked before narrowing to 32 bits: 4294967296 is refused instead of being
    // stored as 0. The end check refuses "10ms" and, in base 10, "0x10".
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Puts the value into the row's field: false with the reason in *error.
static bool options_take(const option_at &at, const char *value, std::string *error) {
    const option_row &row = at.row();
    void *opts = at.table->opts;
    switch (row.kind) {
    case OPTION_NUMBER:
        if (options_number(value, row.min, row.max, row.number(opts)))
            return true;
        *error = tool_message("bad number for --%s: %s", row.name, tool_printable(value).c_str());
        return false;
    case OPTION_TEXT:
        // This catches "--log=", where the value is present but empty.
        if (!*value) {
            *error = tool_message("--%s wants %s", row.name, row.wants ? row.wants : row.value);
            return false;
        }
        *row.text(opts) = value;
        return true;
    case OPTION_FLAG:
        *row.flag(opts) = true;
        return true;
    case OPTION_CUSTOM:
        return row.take(opts, value, error);
    default: // OPTION_REFUSED: refused as it is met
        return false;
    }
}

// One "--NAME[=VALUE]" at argv[*i], and its value if it is the next
// argument (*i then moves past it).
static bool options_one(option_parser *p, int argc, char **argv, int *i, std::string *error) {
    const char *arg = argv[*i];
    const char *name = arg + 2;
    const char *equals = strchr(name, '=');
    // The name ends at the first '=', so a value may contain more of them: "--log=a=b" has n 3 and
    // the value "a=b".
    size_t n = equals ? static_cast<size_t>(equals - name) : strlen(name);
    option_at at = {};
    if (!options_find(p->tables, p->count, name, n, &at)) {
        *error = tool_message("unknown or incomplete option %s", tool_printable(arg).c_str());
        return false;
    }
    const option_row &row = at.row();
    // Comes before any look at the value, so a refused option gets its reason even when its value
    // is missing.
    if (row.kind == OPTION_REFUSED) {
        *error = tool_message("--%s is %s", row.name, row.reason);
        return false;
    }
    // The reference type of vector<bool> writes through to the stored bit; a plain bool would be a
    // copy, and repeats would go unnoticed. The subtraction gives the table's index because
    // at.table points into p->tables.
    std::vector<bool>::reference given =
        p->given[static_cast<size_t>(at.table - p->tables)][at.index];
    if (given) { // the last would silently win
        *error = tool_message("--%s is given twice", row.name);
        return false;
    }
    given = true;
    const char *wants = row.wants ? row.wants : row.value;
    const char *value = nullptr;
    // A row without a value name is a flag, so "--no-interface=1" is refused.
    if (!row.value) {
        if (equals) {
            *error = tool_message("unknown or incomplete option %s", tool_printable(arg).c_str());
            return false;
        }
    } else if (equals) {
        value = equals + 1; // "--log=--x" says what it means
    } else if (*i + 1 >= argc) {
        *error = row.wants
                     ? tool_message("--%s wants %s", row.name, row.wants)
                     : tool_message("unknown or incomplete option %s", tool_printable(arg).c_str());
        return false;
    } else if (strncmp(argv[*i + 1], "--", 2) == 0) { // its value left out
        *error = tool_message("--%s wants %s, not the option %s", row.name, wants,
                              tool_printable(argv[*i + 1]).c_str());
        return false;
    } else {
        // Moving *i keeps options_parse from reading the value as an argument of its own. Only
        // "--" marks a forgotten value, so "--rate -5" gets here and options_number then refuses
        // it for its first character.
        value = argv[++*i];
    }
    return options_take(at, value ? value : "", error);
}

static bool options_given(const option_parser *p, const char *name) {
    for (size_t t = 0; t < p->count; t++)
        for (size_t i = 0; i < p->tables[t].count; i++)
            if (strcmp(p->tables[t].rows[i].name, name) == 0 && p->given[t][i])
                return true;
    return false;
}

// The rules between options that rows state: pairs and options needed.
static bool options_rules(const option_parser *p, std::string *error) {
    for (size_t t = 0; t < p->count; t++) {
        for (size_t i = 0; i < p->tables[t].count; i++) {
            const option_row &row = p->tables[t].rows[i];
            if (row.needed && !p->given[t][i]) {
                *error = tool_message("--%s %s is needed", row.name, row.value);
                return false;
            }
            // Unequal means exactly one of the two was given. silent-at names silent-ms, so this
            // one row catches either of them standing alone.
            if (row.with && p->given[t][i] != options_given(p, row.with)) {
                *error = tool_message("--%s and --%s go together", row.name, row.with);
                return false;
            }
        }
    }
    return true;
}

// "--help" or "-h" (OPTIONS_HELP), or "--version" (OPTIONS_VERSION), the
// first where an option may stand: not after "--", nor as the value that
// the option before it takes from the next argument; 0 when there is none.
static int options_help(const option_table *tables, size_t count, int argc, char **argv) {
    // Runs ahead of the real parse, so help is given even when other arguments are wrong.
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--") == 0)
            return 0;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)
            return OPTIONS_HELP;
        if (strcmp(arg, "--version") == 0)
            return OPTIONS_VERSION;
        // Skips a value under the same conditions as options_one: in "--log -h" the "-h" is a file
        // name, while in "--log --help" the help request counts, since a separate value cannot
        // begin with "--".
        option_at at = {};
        if (strncmp(arg, "--", 2) == 0 && !strchr(arg, '=') &&
            options_find(tables, count, arg + 2, strlen(arg + 2), &at) && at.row().value &&
            i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0)
            i++; // its value
    }
    return 0;
}

int options_parse(const option_table *tables, size_t count, int argc, char **argv,
                  std::string *error) {
    int help = options_help(tables, count, argc, argv);
    if (help != 0)
        return help;
    option_parser p = {tables, count, {}};
    // The flags need the shape of the tables before options_one indexes them.
    for (size_t t = 0; t < count; t++)
        p.given.emplace_back(tables[t].count, false);
    const char *stray = nullptr; // the first argument that is not an option
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (options && strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && strncmp(arg, "--", 2) == 0) {
            if (!options_one(&p, argc, argv, &i, error))
                return -1;
        } else if (options && arg[0] == '-' && arg[1] != '\0') {
            // no short options
            *error = tool_message("unknown or incomplete option %s", tool_printable(arg).c_str());
            return -1;
        } else if (!stray) {
            // Held back until the loop ends, so that a wrong option further on is reported first.
            // A lone "-" and everything after "--" end up here too.
            stray = arg;
        }
    }
    if (stray) {
        *error = tool_message("unexpected argument %s", tool_printable(stray).c_str());
        return -1;
    }
    return options_rules(&p, error) ? 0 : -1;
}

// True when another row names this one as its partner: it is shown there.
static bool options_partner(const option_table *tables, size_t count, const char *name) {
    for (size_t t = 0; t < count; t++)
        for (size_t i = 0; i < tables[t].count; i++)
            if (tables[t].rows[i].with && strcmp(tables[t].rows[i].with, name) == 0)
                return true;
    return false;
}

static std::string options_shown(const option_row &row) {
    std::string s = std::string("--") + row.name;
    if (row.value)
        s += std::string(" ") + row.value;
    return s;
}

std::string options_usage(const option_table *tables, size_t count) {
    std::string usage = std::string("usage: ") + tool_name();
    for (size_t t = 0; t < count; t++) {
        for (size_t i = 0; i < tables[t].count; i++) {
            const option_row &row = tables[t].rows[i];
            // A partner is left out because the row that names it prints both.
            if (row.kind == OPTION_REFUSED || options_hidden(tables, count, row) ||
                options_partner(tables, count, row.name))
                continue;
            std::string item = options_shown(row);
            option_at partner = {};
            // With its partner, silent-at becomes "[--silent-at K --silent-ms N]", one bracket for
            // the pair. A partner found in none of the tables is left out.
            if (row.with && options_find(tables, count, row.with, strlen(row.with), &partner))
                item += " " + options_shown(partner.row());
            usage += row.line ? "\n            " : " ";
            usage += row.needed ? item : "[" + item + "]";
        }
    }
    return usage + "\n       " + tool_name() + " --help | --version\nThe options: man " +
           tool_name() + "\n";
}

std::string options_version() {
    // The version has to be a string literal, as it is joined to its neighbours at compile time.
    return std::string(tool_name()) + " (vobrel-stand-in-cameras) " VOBREL_STAND_IN_VERSION "\n";
}

int options_exit(int parsed, const std::string &error, const std::string &usage) {
    // Any other value counts as an error, 0 included, so this is to be called only when
    // options_parse did not return 0.
    if (parsed != OPTIONS_HELP && parsed != OPTIONS_VERSION) {
        (void)fprintf(stderr, "%s\n%s", error.c_str(), usage.c_str());
        return TOOL_EXIT_USAGE;
    }
    const std::string text = parsed == OPTIONS_HELP ? usage : options_version();
    // Output is buffered, so a full disk may show up only at the flush; without it the program
    // could report success with the text lost.
    if (fputs(text.c_str(), stdout) == EOF || fflush(stdout) != 0) {
        tool_error("cannot write the %s: %s", parsed == OPTIONS_HELP ? "usage" : "version",
                   strerror(errno));
        return TOOL_EXIT_FAILED;
    }
    return TOOL_EXIT_OK;
}
