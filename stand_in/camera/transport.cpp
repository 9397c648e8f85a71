// A transport's command line: its own tables, and the options of the other
// transports refused, worked out from their descriptors.
#include "transport.h"

#include <cstring>
#include <vector>

#include "camera_tool.h"

namespace {

// The refused rows of one command line, and the reasons they point into
// (the rows hold their text: the reasons are kept until parsing is done).
struct refusals {
    std::vector<option_row> rows;
    std::vector<std::string> reasons;
};

} // namespace

// The row of that name in t's tables; null when t has none.
static const option_row *transport_row(const stand_in_transport &t, const char *name) {
    option_table tables[TRANSPORT_MAX_TABLES];
    size_t n = t.tables(nullptr, tables);
    for (size_t i = 0; i < n; i++)
        for (size_t r = 0; r < tables[i].count; r++)
            if (strcmp(tables[i].rows[r].name, name) == 0)
                return &tables[i].rows[r];
    return nullptr;
}

// "a's", "a's and b's", "a's, b's and c's": the transports that have the
// option.
static std::string transport_owners(const transport_list &list, const char *name) {
    std::vector<const char *> owners;
    for (size_t i = 0; i < list.count; i++)
        if (transport_row(*list.all[i], name))
            owners.push_back(list.all[i]->program);
    std::string s;
    for (size_t i = 0; i < owners.size(); i++) {
        if (i > 0)
            s += i + 1 == owners.size() ? " and " : ", ";
        s += std::string(owners[i]) + "'s";
    }
    return s;
}

static bool transport_refuses(const refusals &r, const char *name) {
    for (const option_row &row : r.rows)
        if (strcmp(row.name, name) == 0)
            return true;
    return false;
}

// What self refuses: the camera options its bus hides, then every option of
// another transport that self has not got, with what it is for.
static void transport_refusals(const stand_in_transport &self, const transport_list &list,
                               refusals *r) {
    size_t most = self.hidden_count;
    for (size_t i = 0; i < list.count; i++) {
        option_table tables[TRANSPORT_MAX_TABLES];
        size_t n = list.all[i]->tables(nullptr, tables);
        for (size_t t = 0; t < n; t++)
            most += tables[t].count;
    }
    r->reasons.reserve(most); // the rows point into the reasons
    for (size_t h = 0; h < self.hidden_count; h++) {
        const option_row *row = transport_row(self, self.hidden[h].option);
        r->reasons.push_back(std::string("not supported: ") + self.hidden[h].why);
        r->rows.push_back(option_refused(self.hidden[h].option, row ? row->value : nullptr,
                                         r->reasons.back().c_str()));
    }
    for (size_t i = 0; i < list.count; i++) {
        option_table tables[TRANSPORT_MAX_TABLES];
        size_t n = list.all[i]->tables(nullptr, tables);
        for (size_t t = 0; t < n; t++) {
            for (size_t k = 0; k < tables[t].count; k++) {
                const option_row &row = tables[t].rows[k];
                if (transport_row(self, row.name) || transport_refuses(*r, row.name))
                    continue;
                std::string owners = transport_owners(list, row.name);
                if (tables[t].packet)
                    r->reasons.push_back("a packet fault, " + owners + ": " +
                                         (self.whole_transfers ? self.whole_transfers : ""));
                else
                    r->reasons.push_back(owners + ": " + (row.about ? row.about : ""));
                r->rows.push_back(option_refused(row.name, row.value, r->reasons.back().c_str()));
            }
        }
    }
}

int transport_options_parse(const stand_in_transport &self, const transport_list &list, void *opts,
                            int argc, char **argv, std::string *error) {
    option_table tables[TRANSPORT_MAX_TABLES + 1];
    size_t n = self.tables(opts, tables);
    refusals r;
    transport_refusals(self, list, &r);
    tables[n++] = {r.rows.data(), r.rows.size(), nullptr};
    return options_parse(tables, n, argc, argv, error);
}

std::string transport_usage(const stand_in_transport &self) {
    option_table tables[TRANSPORT_MAX_TABLES + 1];
    size_t n = self.tables(nullptr, tables);
    // The hidden options are left out of the usage too.
    refusals r;
    transport_refusals(self, transport_list{nullptr, 0}, &r);
    tables[n++] = {r.rows.data(), r.rows.size(), nullptr};
    return options_usage(tables, n);
}
