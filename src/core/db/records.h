#pragma once

#include <QDebug>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <concepts>
#include <optional>
#include <utility>
#include <vector>

namespace braskfin {

// A field of a partial row: either absent, or present with a value. For a nullable column the value is a
// std::optional, so "present with NULL" is Value<std::optional<QString>>(std::nullopt).
template <class T> class Value {
public:
    Value() = default;
    template <class U>
    requires std::constructible_from<T, U &&> &&(!std::same_as<std::remove_cvref_t<U>, Value>)Value(U &&value)
        : m_value(std::in_place, std::forward<U>(value)) {}

    static Value absent() { return Value(); }

    bool present() const { return m_value.has_value(); }
    // The present value; calling it on an absent field is a programming error.
    const T &value() const {
        Q_ASSERT(m_value.has_value());
        return *m_value;
    }

    bool operator==(const Value &) const = default;

private:
    std::optional<T> m_value;
};

// Column name and bound value, in column order. An invalid QVariant stands for SQL NULL.
using ColumnValues = std::vector<std::pair<QLatin1String, QVariant>>;

// A row of `tags`.
struct Tag {
    QString id{};
    QString name{};
    QString color{};
    QString icon{};
    qint64 sortOrder = 0;
    qint64 updatedAtMs = 0;
    bool deleted = false;
    bool pending = true;

    bool operator==(const Tag &) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

// A row of `expenses`; a rule when `recurrence` is not "none".
struct Expense {
    QString id{};
    QString title{};
    QString note{};
    qint64 amountMinor = 0;
    QString currency{};
    std::optional<QString> tagId{};
    QString spentOn{};
    QString recurrence = QStringLiteral("none");
    std::optional<QString> recurrenceUntil{};
    qint64 updatedAtMs = 0;
    bool deleted = false;
    bool pending = true;

    bool operator==(const Expense &) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

// A row of `wishlist_items`: a plan, dated or not.
struct WishlistItem {
    QString id{};
    QString title{};
    QString note{};
    qint64 amountMinor = 0;
    QString currency{};
    qint64 priority = 2;
    std::optional<QString> tagId{};
    std::optional<QString> plannedOn{};
    bool purchased = false;
    qint64 updatedAtMs = 0;
    bool deleted = false;
    bool pending = true;

    bool operator==(const WishlistItem &) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

// A row of `key_values`.
struct KeyValue {
    QString key{};
    QString value{};

    bool operator==(const KeyValue &) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

size_t qHash(const Tag &tag, size_t seed = 0);
size_t qHash(const Expense &expense, size_t seed = 0);
size_t qHash(const WishlistItem &item, size_t seed = 0);
size_t qHash(const KeyValue &kv, size_t seed = 0);

QDebug operator<<(QDebug debug, const Tag &tag);
QDebug operator<<(QDebug debug, const Expense &expense);
QDebug operator<<(QDebug debug, const WishlistItem &item);
QDebug operator<<(QDebug debug, const KeyValue &kv);

// Partial row of `tags` for inserts and updates; build it with designated initialisers.
struct TagsCompanion {
    Value<QString> id{};
    Value<QString> name{};
    Value<QString> color{};
    Value<QString> icon{};
    Value<qint64> sortOrder{};
    Value<qint64> updatedAtMs{};
    Value<bool> deleted{};
    Value<bool> pending{};

    bool operator==(const TagsCompanion &) const = default;
    // A copy with every field kept but the change time and the pending flag.
    TagsCompanion withStamp(qint64 updatedAtMs, bool pending) const;
    ColumnValues toColumns() const;
};

// Partial row of `expenses`.
struct ExpensesCompanion {
    Value<QString> id{};
    Value<QString> title{};
    Value<QString> note{};
    Value<qint64> amountMinor{};
    Value<QString> currency{};
    Value<std::optional<QString>> tagId{};
    Value<QString> spentOn{};
    Value<QString> recurrence{};
    Value<std::optional<QString>> recurrenceUntil{};
    Value<qint64> updatedAtMs{};
    Value<bool> deleted{};
    Value<bool> pending{};

    bool operator==(const ExpensesCompanion &) const = default;
    ExpensesCompanion withStamp(qint64 updatedAtMs, bool pending) const;
    ColumnValues toColumns() const;
};

// Partial row of `wishlist_items`.
struct WishlistItemsCompanion {
    Value<QString> id{};
    Value<QString> title{};
    Value<QString> note{};
    Value<qint64> amountMinor{};
    Value<QString> currency{};
    Value<qint64> priority{};
    Value<std::optional<QString>> tagId{};
    Value<std::optional<QString>> plannedOn{};
    Value<bool> purchased{};
    Value<qint64> updatedAtMs{};
    Value<bool> deleted{};
    Value<bool> pending{};

    bool operator==(const WishlistItemsCompanion &) const = default;
    WishlistItemsCompanion withStamp(qint64 updatedAtMs, bool pending) const;
    ColumnValues toColumns() const;
};

// Partial row of `key_values`.
struct KeyValuesCompanion {
    Value<QString> key{};
    Value<QString> value{};

    bool operator==(const KeyValuesCompanion &) const = default;
    ColumnValues toColumns() const;
};

// Every column of a record as a partial row with all fields present (used to write a received row whole).
TagsCompanion toCompanion(const Tag &tag);
ExpensesCompanion toCompanion(const Expense &expense);
WishlistItemsCompanion toCompanion(const WishlistItem &item);
KeyValuesCompanion toCompanion(const KeyValue &kv);

} // namespace braskfin
