/*
 * Turns the three row structs into JSON objects and reads them back from received JSON. Writing
 * sets the members one after another, and since the JSON type keeps insertion order, the order of
 * the assignments is the order on the wire. Reading goes through a short-lived RowReader that
 * checks presence and JSON type member by member and throws at the first fault, so a caller gets a
 * complete row or none. Received numbers pass through truncateToInt64, which refuses what does not
 * fit.
 */
#include "wire/sync_rows.h"

#include <cmath>
#include <limits>

namespace braskfin::wire {

namespace {

// An absent value becomes an explicit null, so the member still appears in the object. An empty
// string stays "" and remains distinct from absent.
json nullable(const std::optional<std::string> &value) {
    return value ? json(*value) : json(nullptr);
}

// Reads the members of one received row object; every fault names `where` and the member.
class RowReader {
public:
    // Holds a reference and a view rather than copies, so the JSON value and the text behind
    // `where` must outlive the reader. Without the object check, an array or a text would be
    // reported as lacking its first required member.
    RowReader(const json &value, std::string_view where)
        : m_value(value)
        , m_where(where) {
        if (!value.is_object())
            fail("a row must be an object");
    }

    std::string requiredText(const char *name) const {
        const json &v = required(name);
        if (!v.is_string())
            fail(quoted(name) + " must be a text");
        return v.get<std::string>();
    }

    // The fallback replaces only a missing or null member: an empty string that was sent is kept,
    // and a wrong type still throws.
    std::string optionalText(const char *name, const char *fallback) const {
        return nullableText(name).value_or(fallback);
    }

    std::optional<std::string> nullableText(const char *name) const {
        const json *v = find(name);
        if (!v)
            return std::nullopt;
        if (!v->is_string())
            fail(quoted(name) + " must be a text or null");
        return v->get<std::string>();
    }

    int64_t requiredInteger(const char *name) const { return toInteger(name, required(name)); }

    int64_t optionalInteger(const char *name, int64_t fallback) const {
        const json *v = find(name);
        return v ? toInteger(name, *v) : fallback;
    }

    bool optionalBoolean(const char *name, bool fallback) const {
        const json *v = find(name);
        if (!v)
            return fallback;
        if (!v->is_boolean())
            fail(quoted(name) + " must be a boolean");
        return v->get<bool>();
    }

private:
    // The member, or nullptr when it is missing or null: both mean "not given".
    const json *find(const char *name) const {
        const auto it = m_value.find(name);
        if (it == m_value.end() || it->is_null())
            return nullptr;
        // Points into the received object itself, so no text is copied until its type has been
        // checked.
        return &*it;
    }

    const json &required(const char *name) const {
        const json *v = find(name);
        if (!v)
            fail(quoted(name) + " is required");
        return *v;
    }

    // The type check has to come first, because truncateToInt64 expects a number. A value of 12.9
    // gives 12 and -12.9 gives -12.
    int64_t toInteger(const char *name, const json &v) const {
        if (!v.is_number())
            fail(quoted(name) + " must be a number");
        const std::optional<int64_t> n = truncateToInt64(v);
        if (!n)
            fail(quoted(name) + " is out of range");
        return *n;
    }

    // Callers such as required() use their pointer straight after calling this, with no else
    // branch, so it must never return. A typical message is: expenses: "title" is required.
    [[noreturn]] void fail(const std::string &what) const { throw FormatError(std::string(m_where) + ": " + what); }

    static std::string quoted(const char *name) { return std::string("\"") + name + "\""; }

    const json &m_value;
    std::string_view m_where;
};

} // namespace

std::optional<int64_t> truncateToInt64(const json &number) {
    // The unsigned case must be tested first: is_number_integer() is true for unsigned values as
    // well, and reading 9223372036854775808 as int64_t would wrap to a negative number.
    if (number.is_number_unsigned()) {
        const auto u = number.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return int64_t(u);
    }
    if (number.is_number_integer())
        return number.get<int64_t>();
    // The range test below is written as a negated "inside the range" so that NaN, which fails
    // both comparisons, is refused too; converting it to an integer would be undefined.
    const double d = std::trunc(number.get<double>());
    // A wrapped amount or time would be silently wrong, so values beyond 64 bits are refused.
    // 2^63 is exactly representable; every double strictly between -2^63 and 2^63 fits. -2^63 itself is refused
    // too: an integer literal just below the lowest 64-bit integer reaches here as a double rounded to it.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
        return std::nullopt;
    return int64_t(d);
}

json toJson(const TagRow &row) {
    json out = json::object();
    out["id"] = row.id;
    out["name"] = row.name;
    out["color"] = row.color;
    out["icon"] = row.icon;
    out["sort_order"] = row.sortOrder;
    out["updated_at_ms"] = row.updatedAtMs;
    out["deleted"] = row.deleted;
    return out;
}

// parseExpenseRow looks up the same names, so a row written here and read back compares equal: an
// absent tagId goes out as null, and null reads as absent. A renamed member must change in both
// functions.
json toJson(const ExpenseRow &row) {
    json out = json::object();
    out["id"] = row.id;
    out["title"] = row.title;
    out["note"] = row.note;
    out["amount_minor"] = row.amountMinor;
    out["currency"] = row.currency;
    out["tag_id"] = nullable(row.tagId);
    out["spent_on"] = row.spentOn;
    out["recurrence"] = row.recurrence;
    out["recurrence_until"] = nullable(row.recurrenceUntil);
    out["updated_at_ms"] = row.updatedAtMs;
    out["deleted"] = row.deleted;
    return out;
}

json toJson(const WishlistRow &row) {
    json out = json::object();
    out["id"] = row.id;
    out["title"] = row.title;
    out["note"] = row.note;
    out["amount_minor"] = row.amountMinor;
    out["currency"] = row.currency;
    out["priority"] = row.priority;
    out["tag_id"] = nullable(row.tagId);
    out["planned_on"] = nullable(row.plannedOn);
    out["purchased"] = row.purchased;
    out["updated_at_ms"] = row.updatedAtMs;
    out["deleted"] = row.deleted;
    return out;
}

// Members are looked up by name, so their order in the received object does not matter and unknown
// extra ones are ignored.
TagRow parseTagRow(const json &value, std::string_view where) {
    const RowReader in(value, where);
    TagRow row;
    row.id = in.requiredText("id");
    row.name = in.requiredText("name");
    row.color = in.requiredText("color");
    row.icon = in.optionalText("icon", "");
    row.sortOrder = in.optionalInteger("sort_order", 0);
    row.updatedAtMs = in.requiredInteger("updated_at_ms");
    row.deleted = in.optionalBoolean("deleted", false);
    return row;
}

ExpenseRow parseExpenseRow(const json &value, std::string_view where) {
    const RowReader in(value, where);
    ExpenseRow row;
    row.id = in.requiredText("id");
    row.title = in.requiredText("title");
    row.note = in.optionalText("note", "");
    row.amountMinor = in.requiredInteger("amount_minor");
    row.currency = in.requiredText("currency");
    row.tagId = in.nullableText("tag_id");
    row.spentOn = in.requiredText("spent_on");
    row.recurrence = in.optionalText("recurrence", "none");
    row.recurrenceUntil = in.nullableText("recurrence_until");
    row.updatedAtMs = in.requiredInteger("updated_at_ms");
    row.deleted = in.optionalBoolean("deleted", false);
    return row;
}

WishlistRow parseWishlistRow(const json &value, std::string_view where) {
    const RowReader in(value, where);
    WishlistRow row;
    row.id = in.requiredText("id");
    row.title = in.requiredText("title");
    row.note = in.optionalText("note", "");
    row.amountMinor = in.requiredInteger("amount_minor");
    row.currency = in.requiredText("currency");
    // The fallback equals the default in WishlistRow, so a row that omits its priority reads the
    // same as a newly made one. Change both together.
    row.priority = in.optionalInteger("priority", 2);
    row.tagId = in.nullableText("tag_id");
    row.plannedOn = in.nullableText("planned_on");
    row.purchased = in.optionalBoolean("purchased", false);
    row.updatedAtMs = in.requiredInteger("updated_at_ms");
    row.deleted = in.optionalBoolean("deleted", false);
    return row;
}

} // namespace braskfin::wire
