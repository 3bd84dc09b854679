#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace braskfin::wire {

// Member order matters on the wire, so every JSON value here keeps insertion order.
using json = nlohmann::ordered_json;

// A received row or envelope that does not have the agreed shape; the message names the list and member.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One tag as it travels between the application and the server.
struct TagRow {
    std::string id;
    std::string name;
    std::string color;
    std::string icon;
    int64_t sortOrder = 0;
    int64_t updatedAtMs = 0;
    bool deleted = false;

    bool operator==(const TagRow &) const = default;
};

// One expense or recurring rule as it travels between the application and the server.
struct ExpenseRow {
    std::string id;
    std::string title;
    std::string note;
    int64_t amountMinor = 0;
    std::string currency;
    std::optional<std::string> tagId;
    std::string spentOn;
    std::string recurrence = "none";
    std::optional<std::string> recurrenceUntil;
    int64_t updatedAtMs = 0;
    bool deleted = false;

    bool operator==(const ExpenseRow &) const = default;
};

// One plan or wish as it travels between the application and the server.
struct WishlistRow {
    std::string id;
    std::string title;
    std::string note;
    int64_t amountMinor = 0;
    std::string currency;
    int64_t priority = 2;
    std::optional<std::string> tagId;
    std::optional<std::string> plannedOn;
    bool purchased = false;
    int64_t updatedAtMs = 0;
    bool deleted = false;

    bool operator==(const WishlistRow &) const = default;
};

// The names of the three row lists, as the envelope spells them.
inline constexpr const char *tagsList = "tags";
inline constexpr const char *expensesList = "expenses";
inline constexpr const char *wishlistList = "wishlist";

// A JSON number with its fraction dropped, or nothing when it does not fit 64 bits. `number` must be a number.
std::optional<int64_t> truncateToInt64(const json &number);

// The wire object of a row: every member in its fixed order, absent optional values as null.
json toJson(const TagRow &row);
json toJson(const ExpenseRow &row);
json toJson(const WishlistRow &row);

// Reads a received row. Missing or null optional members take their defaults, numbers lose their
// fraction; a missing or null required member, a member of the wrong JSON type or a number beyond
// 64 bits throws FormatError, whose message starts with `where` (the list, or the list and index).
TagRow parseTagRow(const json &value, std::string_view where = tagsList);
ExpenseRow parseExpenseRow(const json &value, std::string_view where = expensesList);
WishlistRow parseWishlistRow(const json &value, std::string_view where = wishlistList);

} // namespace braskfin::wire
