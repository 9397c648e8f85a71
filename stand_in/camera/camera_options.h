// The command line of a tool around the camera: one table-driven parser, the
// camera's own rows, and the usage text made from the rows.
//
// A tool's command line is a list of tables, each a list of rows and the
// options struct its rows write into. The camera's rows (rate, log, ready
// file, faults) are camera_option_table's; a transport adds tables of its
// own before and after it (transport.h), and the options it refuses as
// another transport's. The usage text lists the rows in that order. Adding
// an option means adding its row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "camera.h"

// What the camera's rows set.
struct camera_options {
    uint32_t rate = 25;     // frames per second, 0: as fast as the host reads
    std::string log_path;   // empty: no log
    std::string ready_path; // empty: none
    camera_faults faults = {};
    bool no_interface = false;
};

// What an option does with its value.
constexpr int OPTION_NUMBER = 0;  // a decimal number from min to max into a uint32_t
constexpr int OPTION_TEXT = 1;    // the value as it is into a std::string; never empty
constexpr int OPTION_FLAG = 2;    // no value; sets a bool
constexpr int OPTION_CUSTOM = 3;  // the value to the row's take()
constexpr int OPTION_REFUSED = 4; // not this tool's: refused with the row's reason

// One option. Rows are made with the option_* functions below, each of
// which sets the fields it names; the rest keep these defaults.
struct option_row {
    const char *name = nullptr;  // without its "--"
    const char *value = nullptr; // the value's name in the usage text ("K", "FILE"); null: no value
    // A missing or empty value is reported as "--NAME wants WANTS"; null: a
    // missing one as an unknown or incomplete option.
    const char *wants = nullptr;
    // The option that must be given with this one, and is shown with it.
    const char *with = nullptr;
    // OPTION_REFUSED: why, after "TOOL: --NAME is ".
    const char *reason = nullptr;
    // A transport's own option: what it is for, told when another transport
    // refuses it ("--NAME is TOOL's: ABOUT").
    const char *about = nullptr;
    // Where the value goes, in the options struct of the row's table.
    uint32_t *(*number)(void *opts) = nullptr;
    std::string *(*text)(void *opts) = nullptr;
    bool *(*flag)(void *opts) = nullptr;
    // OPTION_CUSTOM: takes the value; false with "TOOL: ..." in *error.
    bool (*take)(void *opts, const char *value, std::string *error) = nullptr;
    uint32_t min = 0; // OPTION_NUMBER's range
    uint32_t max = 0;
    int kind = OPTION_FLAG; // OPTION_*, set by each option_* function
    bool line = false;      // the row begins a line of the usage text
    bool needed = false;    // the option must be given; shown without brackets

    constexpr option_row with_option(const char *partner) const {
        option_row r = *this;
        r.with = partner;
        return r;
    }
    constexpr option_row new_line() const {
        option_row r = *this;
        r.line = true;
        return r;
    }
    constexpr option_row wanting(const char *what) const {
        option_row r = *this;
        r.wants = what;
        return r;
    }
    constexpr option_row required() const {
        option_row r = *this;
        r.needed = true;
        return r;
    }
    constexpr option_row for_what(const char *what) const {
        option_row r = *this;
        r.about = what;
        return r;
    }
};

// A row's field is given as a function from the table's options struct to
// the field: a lambda, e.g. [](void *o) { return &static_cast<T *>(o)->rate; }.
// What every row has: its name, its value's name (null: none) and its kind.
constexpr option_row option_named(const char *name, const char *value, int kind) {
    option_row r;
    r.name = name;
    r.value = value;
    r.kind = kind;
    return r;
}
constexpr option_row option_number(const char *name, const char *value, uint32_t min, uint32_t max,
                                   uint32_t *(*field)(void *)) {
    option_row r = option_named(name, value, OPTION_NUMBER);
    r.number = field;
    r.min = min;
    r.max = max;
    return r;
}
constexpr option_row option_text(const char *name, const char *value,
                                 std::string *(*field)(void *)) {
    option_row r = option_named(name, value, OPTION_TEXT);
    r.text = field;
    return r;
}
constexpr option_row option_flag(const char *name, bool *(*field)(void *)) {
    option_row r = option_named(name, nullptr, OPTION_FLAG);
    r.flag = field;
    return r;
}
constexpr option_row option_custom(const char *name, const char *value,
                                   bool (*take)(void *, const char *, std::string *)) {
    option_row r = option_named(name, value, OPTION_CUSTOM);
    r.take = take;
    return r;
}
// Refuses the option NAME (a value follows it when value is not null) with
// the reason, as soon as it is met. It hides a row of that name in the other
// tables, and is not shown in the usage text. A transport's refusals are
// worked out from the registered transports (transport.h).
constexpr option_row option_refused(const char *name, const char *value, const char *reason) {
    option_row r = option_named(name, value, OPTION_REFUSED);
    r.reason = reason;
    return r;
}

struct option_table {
    const option_row *rows;
    size_t count;
    void *opts;
    // The packet faults' rows (bus_plan's): a transport without them refuses
    // them as packet faults.
    bool packet = false;
};

// The camera's rows, into opts.
option_table camera_option_table(camera_options *opts);

// What options_parse returns when the command line asks for the usage, or
// for the version.
constexpr int OPTIONS_HELP = 1;
constexpr int OPTIONS_VERSION = 2;

// Parses argv[1..argc) into the tables' options: 0, or -1 with "TOOL: ..."
// in *error, or OPTIONS_HELP when "--help" or "-h" stands where an option
// may, before "--" (OPTIONS_VERSION for "--version"; the first of them): it
// wins over every other argument, which is then not checked (as the value
// of an option, "--ready -h", it is a value). "--NAME VALUE" and
// "--NAME=VALUE" alike; a name may be cut short while it stays unambiguous; each option is given
// once; a value given as the next argument is not an option word ("--..."); the first argument that
// is not an option, and every one after "--", is an error once the options are in.
int options_parse(const option_table *tables, size_t count, int argc, char **argv,
                  std::string *error);

// A decimal number from min to max, nothing else: for a row's take().
bool options_number(const char *text, uint32_t min, uint32_t max, uint32_t *value);

// "usage: TOOL [--NAME VALUE] ...", wrapped where rows say, then
// "TOOL --help | --version" and where the options are described (the man
// page), a newline at the end.
std::string options_usage(const option_table *tables, size_t count);

// "TOOL (vobrel-stand-in-cameras) VERSION", the package's version, and a
// newline.
std::string options_version();

// What a tool does when options_parse did not return 0, as its exit status:
// for OPTIONS_HELP the usage, for OPTIONS_VERSION the version, on standard
// output and TOOL_EXIT_OK (TOOL_EXIT_FAILED with a line when it cannot be
// written); otherwise the error and the usage on standard error, and
// TOOL_EXIT_USAGE.
int options_exit(int parsed, const std::string &error, const std::string &usage);
