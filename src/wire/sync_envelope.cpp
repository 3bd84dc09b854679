/*
 * Converts the sync request and response to and from JSON. Both carry the same set of row lists,
 * so both go through toJson(Changes) and parseChanges(), which use the list templates here and the
 * row functions for single rows. Parsing checks types on the way and throws FormatError at the
 * first problem, so a caller gets a whole message or none.
 */
#include "wire/sync_envelope.h"

#include <string>

namespace braskfin::wire {

namespace {

// Row has to be named by the caller, as it cannot be deduced from the arguments. Row order and
// duplicates are kept as received.
template <typename Row, typename Parse> std::vector<Row> parseList(const json &changes, const char *list, Parse parse) {
    std::vector<Row> rows;
    const auto it = changes.find(list);
    if (it == changes.end() || it->is_null())
        return rows;
    if (!it->is_array())
        throw FormatError(std::string(list) + ": must be a list");
    rows.reserve(it->size());
    // The zero-based position goes to the row parser as its place in errors, so the third tag is
    // reported as "tags[2]".
    for (size_t i = 0; i < it->size(); ++i)
        rows.push_back(parse((*it)[i], std::string(list) + "[" + std::to_string(i) + "]"));
    return rows;
}

template <typename Row> json listToJson(const std::vector<Row> &rows) {
    // Starts as an array, because a default json value is null and an empty list would then be
    // written as null instead of [].
    json out = json::array();
    for (const Row &row : rows)
        out.push_back(toJson(row));
    return out;
}

// A missing or null member as nothing, a number as its integer part; `what` names it in errors.
std::optional<int64_t> optionalCursor(const json &body, const char *what) {
    const auto it = body.find("cursor");
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw FormatError(std::string(what) + ": \"cursor\" must be a number");
    const std::optional<int64_t> cursor = truncateToInt64(*it);
    // An empty result from the conversion means that the number does not fit; it must not pass as
    // a missing cursor, which callers treat as valid.
    if (!cursor)
        throw FormatError(std::string(what) + ": \"cursor\" is out of range");
    return cursor;
}

} // namespace

json toJson(const Changes &changes) {
    json out = json::object();
    out[tagsList] = listToJson(changes.tags);
    out[expensesList] = listToJson(changes.expenses);
    out[wishlistList] = listToJson(changes.wishlist);
    return out;
}

Changes parseChanges(const json &value) {
    Changes changes;
    // Has to come before the object check, which a null value would fail.
    if (value.is_null())
        return changes;
    if (!value.is_object())
        throw FormatError("changes: must be an object");
    changes.tags = parseList<TagRow>(value, tagsList,
                                     [](const json &v, const std::string &where) { return parseTagRow(v, where); });
    changes.expenses = parseList<ExpenseRow>(
        value, expensesList, [](const json &v, const std::string &where) { return parseExpenseRow(v, where); });
    changes.wishlist = parseList<WishlistRow>(
        value, wishlistList, [](const json &v, const std::string &where) { return parseWishlistRow(v, where); });
    return changes;
}

json toJson(const SyncRequest &request) {
    json out = json::object();
    out["cursor"] = request.cursor;
    out["changes"] = toJson(request.changes);
    return out;
}

SyncRequest parseSyncRequest(const json &body) {
    if (!body.is_object())
        throw FormatError("request: must be an object");
    SyncRequest request;
    // No cursor becomes 0 here, whereas parseSyncResponse() keeps it as none so that its caller
    // can tell it from a real 0.
    request.cursor = optionalCursor(body, "request").value_or(0);
    if (request.cursor < 0)
        throw FormatError("request: \"cursor\" must not be negative");
    const auto changes = body.find("changes");
    // Without the member the request keeps its default, empty lists; a null one ends the same way
    // in parseChanges().
    if (changes != body.end())
        request.changes = parseChanges(*changes);
    return request;
}

json toJson(const SyncResponse &response) {
    json out = json::object();
    out["changes"] = toJson(response.changes);
    // Tests for presence, not for the value, so a cursor of 0 is still written.
    if (response.cursor)
        out["cursor"] = *response.cursor;
    // Left out when false, which parseSyncResponse() reads back as false.
    if (response.more)
        out["more"] = true;
    return out;
}

SyncResponse parseSyncResponse(const json &body) {
    if (!body.is_object())
        throw FormatError("response: must be an object");
    SyncResponse response;
    const auto changes = body.find("changes");
    if (changes != body.end())
        response.changes = parseChanges(*changes);
    response.cursor = optionalCursor(body, "response");
    const auto more = body.find("more");
    if (more != body.end() && !more->is_null()) {
        // No conversion takes place: a 1 or "true" is refused, while null counts as missing.
        if (!more->is_boolean())
            throw FormatError("response: \"more\" must be a boolean");
        response.more = more->get<bool>();
    }
    return response;
}

} // namespace braskfin::wire
