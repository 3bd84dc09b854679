#pragma once

#include "wire/sync_rows.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace braskfin::wire {

// The three row lists of one exchange, in either direction.
struct Changes {
    std::vector<TagRow> tags;
    std::vector<ExpenseRow> expenses;
    std::vector<WishlistRow> wishlist;

    bool operator==(const Changes &) const = default;
    bool empty() const { return tags.empty() && expenses.empty() && wishlist.empty(); }
    size_t size() const { return tags.size() + expenses.size() + wishlist.size(); }
};

// {"tags": [...], "expenses": [...], "wishlist": [...]}: all three lists, always, in this order.
json toJson(const Changes &changes);

// Reads a received "changes" object. A null value or a missing or null list counts as empty; anything
// else of the wrong type, or any bad row, throws FormatError naming the list and the row's index.
Changes parseChanges(const json &value);

// What the application sends to /v1/sync.
struct SyncRequest {
    int64_t cursor = 0;
    Changes changes;

    bool operator==(const SyncRequest &) const = default;
};

// {"cursor": integer, "changes": {...}}.
json toJson(const SyncRequest &request);
// Reads a request body: an object whose "cursor" is a number of at least 0 (missing or null: 0).
SyncRequest parseSyncRequest(const json &body);

// What the server answers to /v1/sync.
struct SyncResponse {
    Changes changes;
    // Missing when the server sent no cursor: the one that was sent stays.
    std::optional<int64_t> cursor;
    // True when the server held back rows above the new cursor; another exchange fetches them.
    bool more = false;

    bool operator==(const SyncResponse &) const = default;
};

// {"changes": {...}, "cursor": integer} plus "more": true only when set.
json toJson(const SyncResponse &response);
// Reads a response body: a missing or null "changes" or list is empty, a missing or null "cursor" is none.
SyncResponse parseSyncResponse(const json &body);

} // namespace braskfin::wire
