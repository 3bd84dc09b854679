/*
 * Checks the functions behind sign-in by calling them directly, with no server or database.
 * Addresses are driven by a table of raw and expected values, in which a refusal is written as an
 * empty string. Codes are random, so they are judged by their shape and spread over many draws,
 * while the encodings and the HMAC are compared with fixed results. The tests share no state and
 * can run in any order.
 */
#include "auth/crypto.h"
#include "auth/sign_in_service.h"

#include <QTest>

#include <set>

using namespace braskfin::server;

// The address rules and the random material behind sign-in codes and tokens.
class TestSignInRules : public QObject {
    Q_OBJECT
private slots:
    void addressesAreTrimmedLowerCasedAndChecked_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("case and spaces") << " \tAnna.Karenina@Example.COM \n"
                                         << "anna.karenina@example.com";
        QTest::newRow("plus and subdomain") << "a+tag@mail.example.co.uk"
                                            << "a+tag@mail.example.co.uk";
        QTest::newRow("punycode domain") << "ivan@xn--e1afmkfd.xn--p1ai"
                                         << "ivan@xn--e1afmkfd.xn--p1ai";
        QTest::newRow("empty") << "   "
                               << "";
        QTest::newRow("no at") << "anna.example.com"
                               << "";
        QTest::newRow("two ats") << "a@b@example.com"
                                 << "";
        QTest::newRow("no local part") << "@example.com"
                                       << "";
        QTest::newRow("dotless domain") << "root@localhost"
                                        << "";
        QTest::newRow("empty label") << "a@example..com"
                                     << "";
        QTest::newRow("leading dot") << ".a@example.com"
                                     << "";
        QTest::newRow("hyphen at label end") << "a@example-.com"
                                             << "";
        QTest::newRow("space inside") << "a b@example.com"
                                      << "";
        QTest::newRow("angle bracket") << "a>@example.com"
                                       << "";
        // Trimming takes away only the ends, so the line break in the middle has to be refused by
        // the check itself. If it were kept, the text after it could become a header of its own in
        // the message.
        QTest::newRow("header injection") << "a@example.com\r\nBcc: b@example.com"
                                          << "";
        QTest::newRow("non-ASCII") << QString::fromUtf8("анна@example.com") << "";
        // One letter more than the 64 octets that SMTP allows before the at sign.
        QTest::newRow("local part too long") << QString(65, 'a') + "@example.com"
                                             << "";
    }

    void addressesAreTrimmedLowerCasedAndChecked() {
        QFETCH(QString, raw);
        QFETCH(QString, normalized);
        const std::optional<std::string> result = normalizeEmail(raw.toStdString());
        // A refusal comes back as nullopt, which turns into the empty string that the table
        // expects for bad addresses.
        QCOMPARE(QString::fromStdString(result.value_or("")), normalized);
    }

    void codesAreSixDigitsSpreadOverTheWholeRange() {
        std::set<std::string> seen;
        bool leadingZero = false;
        for (int i = 0; i < 2000; ++i) {
            const std::string code = randomDigits(6);
            QCOMPARE(code.size(), size_t(6));
            QVERIFY(code.find_first_not_of("0123456789") == std::string::npos);
            leadingZero = leadingZero || code[0] == '0';
            seen.insert(code);
        }
        // 2000 draws from a million collide a few times at most; a weak source repeats far more.
        QVERIFY(seen.size() > 1980);
        // One code in ten starts with a zero, so 2000 draws without any would mean that the range
        // begins at 100000.
        QVERIFY(leadingZero);
    }

    void encodingsMatchTheirStandards() {
        // These bytes split into the 6-bit values 62, 63, 63, 62, the two places where the URL
        // alphabet has - and _ instead of + and /.
        QCOMPARE(base64Url(std::string("\xfb\xff\xfe", 3)), std::string("-__-"));
        // Two bytes give 62, 63 and 60, the last filled up with zero bits, and one = pads the
        // group to four characters.
        QCOMPARE(base64(std::string("\xfb\xff", 2)), std::string("+/8="));
        // 256 bits need 43 characters of 6 bits each, and no padding is added.
        QCOMPARE(base64Url(randomBytes(32)).size(), size_t(43));
        // RFC 4231, test case 2.
        QCOMPARE(toHex(hmacSha256("Jefe", "what do ya want for nothing?")),
                 std::string("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
        QVERIFY(constantTimeEquals("abc", "abc"));
        QVERIFY(!constantTimeEquals("abc", "abd"));
        QVERIFY(!constantTimeEquals("abc", "ab"));
        const std::string uuid = randomUuid();
        QCOMPARE(uuid.size(), size_t(36));
        // Index 14 opens the third group, after 8 + 1 + 4 + 1 characters; a 4 there marks a random
        // UUID.
        QCOMPARE(uuid[14], '4');
    }
};

QTEST_GUILESS_MAIN(TestSignInRules)
#include "tst_sign_in_rules.moc"
