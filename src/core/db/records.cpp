/*
 * Converts records and partial rows into JSON objects, debug text, hashes and column lists ready
 * for binding. Small overload sets at the top (json, text, bound) decide how a null, a number or a
 * boolean looks in each form, and the per-record methods mainly list fields for them. For a write,
 * toCompanion turns a whole record into a companion, withStamp can set its change time and pending
 * flag, and toColumns lists the present fields in table order. These field lists are written by
 * hand, so a new field has to be added to each.
 */
#include "core/db/records.h"

#include <QJsonValue>
#include <QStringList>

namespace braskfin {

namespace {

// An empty optional becomes an explicit JSON null, so the key stays in the object instead of
// disappearing from it.
QJsonValue json(const std::optional<QString> &v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QString text(const QString &v) {
    return v;
}
QString text(const std::optional<QString> &v) {
    return v ? *v : QStringLiteral("null");
}
QString text(qint64 v) {
    return QString::number(v);
}
QString text(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// "Type(name: value, ...)" from alternating names and values.
class DebugText {
public:
    explicit DebugText(const char *type)
        : m_type(QString::fromLatin1(type)) {}
    // The static type of the value picks the text overload, and returning the object lets calls be
    // chained into one expression. Pass a QString, an optional, a qint64 or a bool: a bare string
    // literal as the value would convert to bool and print true.
    template <class T> DebugText &operator()(const char *name, const T &value) {
        m_parts << QString::fromLatin1(name) + QStringLiteral(": ") + text(value);
        return *this;
    }
    QString str() const { return m_type + u'(' + m_parts.join(QStringLiteral(", ")) + u')'; }

private:
    QString m_type;
    QStringList m_parts;
};

QVariant bound(const QString &v) {
    return v;
}
QVariant bound(const std::optional<QString> &v) {
    return v ? QVariant(*v) : QVariant();
}
QVariant bound(qint64 v) {
    return v;
}
// Booleans become the integers 0 and 1, the two values that the CHECK constraints in
// createStatements() allow.
QVariant bound(bool v) {
    return qint64(v ? 1 : 0);
}

// Keeps leaving a column out apart from setting it to NULL. An absent tagId adds nothing, while a
// tagId present with std::nullopt adds tag_id with an invalid QVariant, which SqlStatement::bind()
// turns into NULL. The column name is kept as a view, so it must outlive the list, as a string
// literal does.
template <class T> void add(ColumnValues &out, const char *column, const Value<T> &v) {
    if (v.present())
        out.emplace_back(QLatin1String(column), bound(v.value()));
}

// The presence flag is hashed too, so an empty optional and an optional holding an empty string
// feed different input to the hash.
size_t hashOf(const std::optional<QString> &v, size_t seed) {
    return v ? qHashMulti(seed, true, *v) : qHashMulti(seed, false);
}

} // namespace

// The keys are the camel case names that schema.cpp lists as ColumnDef::field, not the column
// names, so a rename has to be made in both places.
QJsonObject Tag::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("color"), color},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("sortOrder"), sortOrder},
            {QStringLiteral("updatedAtMs"), updatedAtMs},
            {QStringLiteral("deleted"), deleted},
            {QStringLiteral("pending"), pending}};
}

QString Tag::toString() const {
    return DebugText("Tag")("id", id)("name", name)("color", color)("icon", icon)("sortOrder", sortOrder)(
               "updatedAtMs", updatedAtMs)("deleted", deleted)("pending", pending)
        .str();
}

QJsonObject Expense::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("note"), note},
            {QStringLiteral("amountMinor"), amountMinor},
            {QStringLiteral("currency"), currency},
            {QStringLiteral("tagId"), json(tagId)},
            {QStringLiteral("spentOn"), spentOn},
            {QStringLiteral("recurrence"), recurrence},
            {QStringLiteral("recurrenceUntil"), json(recurrenceUntil)},
            {QStringLiteral("updatedAtMs"), updatedAtMs},
            {QStringLiteral("deleted"), deleted},
            {QStringLiteral("pending"), pending}};
}

QString Expense::toString() const {
    return DebugText("Expense")("id", id)("title", title)("note", note)("amountMinor", amountMinor)(
               "currency", currency)("tagId", tagId)("spentOn", spentOn)("recurrence", recurrence)(
               "recurrenceUntil", recurrenceUntil)("updatedAtMs", updatedAtMs)("deleted", deleted)("pending", pending)
        .str();
}

QJsonObject WishlistItem::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("note"), note},
            {QStringLiteral("amountMinor"), amountMinor},
            {QStringLiteral("currency"), currency},
            {QStringLiteral("priority"), priority},
            {QStringLiteral("tagId"), json(tagId)},
            {QStringLiteral("plannedOn"), json(plannedOn)},
            {QStringLiteral("purchased"), purchased},
            {QStringLiteral("updatedAtMs"), updatedAtMs},
            {QStringLiteral("deleted"), deleted},
            {QStringLiteral("pending"), pending}};
}

QString WishlistItem::toString() const {
    return DebugText("WishlistItem")("id", id)("title", title)("note", note)("amountMinor", amountMinor)(
               "currency", currency)("priority", priority)("tagId", tagId)("plannedOn", plannedOn)(
               "purchased", purchased)("updatedAtMs", updatedAtMs)("deleted", deleted)("pending", pending)
        .str();
}

QJsonObject KeyValue::toJson() const {
    return {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

QString KeyValue::toString() const {
    return DebugText("KeyValue")("key", key)("value", value).str();
}

// Covers the same fields as the defaulted operator==, so equal records hash alike, as QHash and
// QSet require. Two copies that differ only in pending are therefore different keys.
size_t qHash(const Tag &t, size_t seed) {
    return qHashMulti(seed, t.id, t.name, t.color, t.icon, t.sortOrder, t.updatedAtMs, t.deleted, t.pending);
}

size_t qHash(const Expense &e, size_t seed) {
    // Each partial hash seeds the next, which lets the optional fields go through hashOf() in
    // between without losing what was hashed before.
    seed = qHashMulti(seed, e.id, e.title, e.note, e.amountMinor, e.currency);
    seed = hashOf(e.tagId, seed);
    seed = qHashMulti(seed, e.spentOn, e.recurrence);
    seed = hashOf(e.recurrenceUntil, seed);
    return qHashMulti(seed, e.updatedAtMs, e.deleted, e.pending);
}

size_t qHash(const WishlistItem &w, size_t seed) {
    seed = qHashMulti(seed, w.id, w.title, w.note, w.amountMinor, w.currency, w.priority);
    seed = hashOf(w.tagId, seed);
    seed = hashOf(w.plannedOn, seed);
    return qHashMulti(seed, w.purchased, w.updatedAtMs, w.deleted, w.pending);
}

size_t qHash(const KeyValue &kv, size_t seed) {
    return qHashMulti(seed, kv.key, kv.value);
}

QDebug operator<<(QDebug debug, const Tag &tag) {
    return debug.noquote().nospace() << tag.toString();
}
QDebug operator<<(QDebug debug, const Expense &expense) {
    return debug.noquote().nospace() << expense.toString();
}
QDebug operator<<(QDebug debug, const WishlistItem &item) {
    return debug.noquote().nospace() << item.toString();
}
QDebug operator<<(QDebug debug, const KeyValue &kv) {
    return debug.noquote().nospace() << kv.toString();
}

// Works on a copy, so the companion it is called on stays unchanged. Both fields end up present
// even if they were absent before, so toColumns() will list them.
TagsCompanion TagsCompanion::withStamp(qint64 at, bool isPending) const {
    TagsCompanion copy = *this;
    copy.updatedAtMs = at;
    copy.pending = isPending;
    return copy;
}

ColumnValues TagsCompanion::toColumns() const {
    ColumnValues out;
    // Twelve is the column count of the widest tables, expenses and wishlist_items, so the list
    // does not reallocate while it fills.
    out.reserve(12);
    add(out, "id", id);
    add(out, "name", name);
    add(out, "color", color);
    add(out, "icon", icon);
    add(out, "sort_order", sortOrder);
    add(out, "updated_at_ms", updatedAtMs);
    add(out, "deleted", deleted);
    add(out, "pending", pending);
    return out;
}

// For a companion holding only a title, withStamp(1000, true) and then toColumns() give title,
// updated_at_ms with 1000 and pending with 1, in that order.
ExpensesCompanion ExpensesCompanion::withStamp(qint64 at, bool isPending) const {
    ExpensesCompanion copy = *this;
    copy.updatedAtMs = at;
    copy.pending = isPending;
    return copy;
}

ColumnValues ExpensesCompanion::toColumns() const {
    ColumnValues out;
    out.reserve(12);
    add(out, "id", id);
    add(out, "title", title);
    add(out, "note", note);
    add(out, "amount_minor", amountMinor);
    add(out, "currency", currency);
    add(out, "tag_id", tagId);
    add(out, "spent_on", spentOn);
    add(out, "recurrence", recurrence);
    add(out, "recurrence_until", recurrenceUntil);
    add(out, "updated_at_ms", updatedAtMs);
    add(out, "deleted", deleted);
    add(out, "pending", pending);
    return out;
}

WishlistItemsCompanion WishlistItemsCompanion::withStamp(qint64 at, bool isPending) const {
    WishlistItemsCompanion copy = *this;
    copy.updatedAtMs = at;
    copy.pending = isPending;
    return copy;
}

ColumnValues WishlistItemsCompanion::toColumns() const {
    ColumnValues out;
    out.reserve(12);
    add(out, "id", id);
    add(out, "title", title);
    add(out, "note", note);
    add(out, "amount_minor", amountMinor);
    add(out, "currency", currency);
    add(out, "priority", priority);
    add(out, "tag_id", tagId);
    add(out, "planned_on", plannedOn);
    add(out, "purchased", purchased);
    add(out, "updated_at_ms", updatedAtMs);
    add(out, "deleted", deleted);
    add(out, "pending", pending);
    return out;
}

ColumnValues KeyValuesCompanion::toColumns() const {
    ColumnValues out;
    out.reserve(12);
    add(out, "key", key);
    add(out, "value", value);
    return out;
}

// Values are matched to members by position, so their order must follow the declaration of
// TagsCompanion. Swapping two fields of the same type, such as name and color, would still
// compile.
TagsCompanion toCompanion(const Tag &t) {
    return {t.id, t.name, t.color, t.icon, t.sortOrder, t.updatedAtMs, t.deleted, t.pending};
}

// An empty tagId or recurrenceUntil becomes a field that is present with std::nullopt, not an
// absent one, so toColumns() lists all twelve columns and carries an explicit NULL for it.
ExpensesCompanion toCompanion(const Expense &e) {
    return {e.id,         e.title,           e.note,        e.amountMinor, e.currency, e.tagId, e.spentOn,
            e.recurrence, e.recurrenceUntil, e.updatedAtMs, e.deleted,     e.pending};
}

WishlistItemsCompanion toCompanion(const WishlistItem &w) {
    return {w.id,    w.title,     w.note,      w.amountMinor, w.currency, w.priority,
            w.tagId, w.plannedOn, w.purchased, w.updatedAtMs, w.deleted,  w.pending};
}

KeyValuesCompanion toCompanion(const KeyValue &kv) {
    return {kv.key, kv.value};
}

} // namespace braskfin
