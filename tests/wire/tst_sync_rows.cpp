#include "wire/sync_envelope.h"
#include "wire/sync_rows.h"

#include <QTest>

using namespace braskfin;
using wire::json;

namespace {

enum class Kind { Tag, Expense, Wishlist };

// Parses `text` as a row of `kind` and writes it back, so one table can cover all three kinds.
std::string roundTrip(Kind kind, const std::string &text) {
    const json value = json::parse(text);
    switch (kind) {
    case Kind::Tag:
        return wire::toJson(wire::parseTagRow(value)).dump();
    case Kind::Expense:
        return wire::toJson(wire::parseExpenseRow(value)).dump();
    case Kind::Wishlist:
        return wire::toJson(wire::parseWishlistRow(value)).dump();
    }
    return {};
}

const char *const fullTag = R"({"id":"t1","name":"Food","color":"#00AA88","icon":"cart","sort_order":3,)"
                            R"("updated_at_ms":1700000000000,"deleted":true})";
const char *const fullExpense = R"({"id":"e1","title":"Coffee","note":"oat milk","amount_minor":-25050,)"
                                R"("currency":"RUB","tag_id":"t1","spent_on":"2026-12-18","recurrence":"monthly",)"
                                R"("recurrence_until":"2027-06-30","updated_at_ms":1700000000001,"deleted":false})";
const char *const fullWishlist = R"({"id":"w1","title":"Bike","note":"red","amount_minor":4999900,)"
                                 R"("currency":"USD","priority":1,"tag_id":"t2","planned_on":"2027-03-01",)"
                                 R"("purchased":true,"updated_at_ms":1700000000002,"deleted":true})";

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestSyncRows : public QObject {
    Q_OBJECT
private slots:
    void rowsAreWrittenWithEveryMemberInOrder() {
        wire::ExpenseRow expense;
        expense.id = "e1";
        expense.title = "Чай";
        expense.amountMinor = 12;
        expense.currency = "RUB";
        expense.spentOn = "2026-01-02";
        expense.updatedAtMs = 5;
        QCOMPARE(QString::fromStdString(wire::toJson(expense).dump()),
                 QString::fromUtf8(R"({"id":"e1","title":"Чай","note":"","amount_minor":12,"currency":"RUB",)"
                                   R"("tag_id":null,"spent_on":"2026-01-02","recurrence":"none",)"
                                   R"("recurrence_until":null,"updated_at_ms":5,"deleted":false})"));

        wire::WishlistRow plan;
        plan.id = "w1";
        plan.title = "Bike";
        plan.amountMinor = 100;
        plan.currency = "USD";
        plan.updatedAtMs = 7;
        QCOMPARE(wire::toJson(plan).dump(),
                 std::string(R"({"id":"w1","title":"Bike","note":"","amount_minor":100,"currency":"USD",)"
                             R"("priority":2,"tag_id":null,"planned_on":null,"purchased":false,)"
                             R"("updated_at_ms":7,"deleted":false})"));
    }

    void fullRowsSurviveARoundTrip_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("tag") << Kind::Tag << fullTag;
        QTest::newRow("expense") << Kind::Expense << fullExpense;
        QTest::newRow("wishlist") << Kind::Wishlist << fullWishlist;
    }

    void fullRowsSurviveARoundTrip() {
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(roundTrip(kind, text.toStdString())), text);
    }

    // What a received row turns into: defaults for missing or null optional members, truncated numbers,
    // unknown members dropped.
    void receivedRowsAreNormalised_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("stored");
        QTest::newRow("tag defaults") << Kind::Tag << R"({"id":"t","name":"n","color":"c","updated_at_ms":1})"
                                      << R"({"id":"t","name":"n","color":"c","icon":"","sort_order":0,)"
                                         R"("updated_at_ms":1,"deleted":false})";
        QTest::newRow("tag nulls") << Kind::Tag
                                   << R"({"id":"t","name":"n","color":"c","icon":null,"sort_order":null,)"
                                      R"("updated_at_ms":1,"deleted":null})"
                                   << R"({"id":"t","name":"n","color":"c","icon":"","sort_order":0,)"
                                      R"("updated_at_ms":1,"deleted":false})";
        QTest::newRow("expense defaults") << Kind::Expense
                                          << R"({"id":"e","title":"x","amount_minor":12.7,"currency":"RUB",)"
                                             R"("spent_on":"2026-01-01","updated_at_ms":1e3,"pending":true})"
                                          << R"({"id":"e","title":"x","note":"","amount_minor":12,"currency":"RUB",)"
                                             R"("tag_id":null,"spent_on":"2026-01-01","recurrence":"none",)"
                                             R"("recurrence_until":null,"updated_at_ms":1000,"deleted":false})";
        QTest::newRow("negative fraction") << Kind::Expense
                                           << R"({"id":"e","title":"x","amount_minor":-12.7,"currency":"RUB",)"
                                              R"("spent_on":"d","updated_at_ms":-0.5})"
                                           << R"({"id":"e","title":"x","note":"","amount_minor":-12,"currency":"RUB",)"
                                              R"("tag_id":null,"spent_on":"d","recurrence":"none",)"
                                              R"("recurrence_until":null,"updated_at_ms":0,"deleted":false})";
        QTest::newRow("wishlist defaults")
            << Kind::Wishlist
            << R"({"id":"w","title":"x","amount_minor":9223372036854775807,"currency":"USD","updated_at_ms":2})"
            << R"({"id":"w","title":"x","note":"","amount_minor":9223372036854775807,"currency":"USD",)"
               R"("priority":2,"tag_id":null,"planned_on":null,"purchased":false,"updated_at_ms":2,"deleted":false})";
        QTest::newRow("lowest integer")
            << Kind::Wishlist
            << R"({"id":"w","title":"x","amount_minor":-9223372036854775808,"currency":"USD","updated_at_ms":2})"
            << R"({"id":"w","title":"x","note":"","amount_minor":-9223372036854775808,"currency":"USD",)"
               R"("priority":2,"tag_id":null,"planned_on":null,"purchased":false,"updated_at_ms":2,"deleted":false})";
    }

    void receivedRowsAreNormalised() {
        QFETCH(Kind, kind);
        QFETCH(QString, received);
        QFETCH(QString, stored);
        QCOMPARE(QString::fromStdString(roundTrip(kind, received.toStdString())), stored);
    }

    void badRowsAreRefusedNamingTheMember_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an object") << Kind::Tag << R"(["t"])"
                                       << "tags: a row must be an object";
        QTest::newRow("missing id") << Kind::Tag << R"({"name":"n","color":"c","updated_at_ms":1})"
                                    << R"(tags: "id" is required)";
        QTest::newRow("null color") << Kind::Tag << R"({"id":"t","name":"n","color":null,"updated_at_ms":1})"
                                    << R"(tags: "color" is required)";
        QTest::newRow("missing time") << Kind::Expense
                                      << R"({"id":"e","title":"x","amount_minor":1,"currency":"RUB","spent_on":"d"})"
                                      << R"(expenses: "updated_at_ms" is required)";
        QTest::newRow("quoted amount") << Kind::Expense
                                       << R"({"id":"e","title":"x","amount_minor":"1","currency":"RUB",)"
                                          R"("spent_on":"d","updated_at_ms":1})"
                                       << R"(expenses: "amount_minor" must be a number)";
        QTest::newRow("numeric id") << Kind::Expense
                                    << R"({"id":7,"title":"x","amount_minor":1,"currency":"RUB",)"
                                       R"("spent_on":"d","updated_at_ms":1})"
                                    << R"(expenses: "id" must be a text)";
        QTest::newRow("optional of wrong type") << Kind::Expense
                                                << R"({"id":"e","title":"x","note":false,"amount_minor":1,)"
                                                   R"("currency":"RUB","spent_on":"d","updated_at_ms":1})"
                                                << R"(expenses: "note" must be a text or null)";
        QTest::newRow("boolean as number") << Kind::Wishlist
                                           << R"({"id":"w","title":"x","amount_minor":1,"currency":"USD",)"
                                              R"("purchased":1,"updated_at_ms":1})"
                                           << R"(wishlist: "purchased" must be a boolean)";
        QTest::newRow("priority as boolean") << Kind::Wishlist
                                             << R"({"id":"w","title":"x","amount_minor":1,"currency":"USD",)"
                                                R"("priority":true,"updated_at_ms":1})"
                                             << R"(wishlist: "priority" must be a number)";
        QTest::newRow("integer beyond 64 bits") << Kind::Wishlist
                                                << R"({"id":"w","title":"x","amount_minor":9223372036854775808,)"
                                                   R"("currency":"USD","updated_at_ms":1})"
                                                << R"(wishlist: "amount_minor" is out of range)";
        QTest::newRow("float beyond 64 bits")
            << Kind::Tag << R"({"id":"t","name":"n","color":"c","updated_at_ms":-1e19})"
            << R"(tags: "updated_at_ms" is out of range)";
    }

    void badRowsAreRefusedNamingTheMember() {
        QFETCH(Kind, kind);
        QFETCH(QString, received);
        QFETCH(QString, message);
        try {
            roundTrip(kind, received.toStdString());
            QFAIL("the row was accepted");
        } catch (const wire::FormatError &e) {
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }

    void emptyRequestHasTheExactBody() {
        QCOMPARE(wire::toJson(wire::SyncRequest{}).dump(),
                 std::string(R"({"cursor":0,"changes":{"tags":[],"expenses":[],"wishlist":[]}})"));
    }

    void envelopesSurviveARoundTrip() {
        wire::SyncRequest request;
        request.cursor = 42;
        request.changes.tags.push_back(wire::parseTagRow(json::parse(fullTag)));
        request.changes.expenses.push_back(wire::parseExpenseRow(json::parse(fullExpense)));
        request.changes.wishlist.push_back(wire::parseWishlistRow(json::parse(fullWishlist)));
        QVERIFY(wire::parseSyncRequest(json::parse(wire::toJson(request).dump())) == request);

        wire::SyncResponse response{request.changes, 7, true};
        const json written = wire::toJson(response);
        QVERIFY(QString::fromStdString(written.dump()).endsWith(R"(]},"cursor":7,"more":true})"));
        QVERIFY(wire::parseSyncResponse(written) == response);
    }

    void missingPartsOfAResponseCountAsEmpty_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("hasCursor");
        QTest::newRow("nothing") << "{}" << false;
        QTest::newRow("null changes and cursor") << R"({"changes":null,"cursor":null})" << false;
        QTest::newRow("null lists") << R"({"changes":{"tags":null,"wishlist":null},"cursor":3.9})" << true;
    }

    void missingPartsOfAResponseCountAsEmpty() {
        QFETCH(QString, body);
        QFETCH(bool, hasCursor);
        const wire::SyncResponse response = wire::parseSyncResponse(json::parse(body.toStdString()));
        QVERIFY(response.changes.empty());
        QCOMPARE(response.cursor.has_value(), hasCursor);
        if (hasCursor)
            QCOMPARE(*response.cursor, int64_t(3));
        QVERIFY(!response.more);
    }

    void badEnvelopesAreRefused_data() {
        QTest::addColumn<bool>("isRequest");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("response array") << false << "[]"
                                        << "response: must be an object";
        QTest::newRow("changes a list") << false << R"({"changes":[]})"
                                        << "changes: must be an object";
        QTest::newRow("list an object") << false << R"({"changes":{"expenses":{}}})"
                                        << "expenses: must be a list";
        QTest::newRow("quoted cursor") << false << R"({"cursor":"42"})"
                                       << R"(response: "cursor" must be a number)";
        QTest::newRow("more as text") << false << R"({"more":"yes"})"
                                      << R"(response: "more" must be a boolean)";
        QTest::newRow("second row bad") << true
                                        << R"({"cursor":0,"changes":{"tags":[],"expenses":[)" + QString(fullExpense) +
                                               R"(,{"id":"e2"}]}})"
                                        << R"(expenses[1]: "title" is required)";
        QTest::newRow("negative cursor") << true << R"({"cursor":-1,"changes":{}})"
                                         << R"(request: "cursor" must not be negative)";
    }

    void badEnvelopesAreRefused() {
        QFETCH(bool, isRequest);
        QFETCH(QString, body);
        QFETCH(QString, message);
        const json value = json::parse(body.toStdString());
        try {
            if (isRequest)
                wire::parseSyncRequest(value);
            else
                wire::parseSyncResponse(value);
            QFAIL("the envelope was accepted");
        } catch (const wire::FormatError &e) {
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncRows)
#include "tst_sync_rows.moc"
