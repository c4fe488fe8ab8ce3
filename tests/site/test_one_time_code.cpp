#include "site/messages/one_time_code.h"

#include "sample_content.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One message and its outcome. An empty optional demands that nothing is found, which is not the
// same as an optional holding an empty string, so a search that returned "" for a message without
// a code would fail its row.
struct CodeCase {
    // Goes to the search exactly as written, with no decoding of a page before it, so a row can
    // hold line breaks, tabs and markup-like text directly.
    std::string content;
    std::optional<std::string> code;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CodeCase. Without it a failed row would be shown as the raw bytes of the struct.
void PrintTo(const CodeCase &code_case, std::ostream *out) {
    *out << '"' << code_case.content << '"';
}

// Keeps the table rows short; it converts to an empty optional when a row is built.
const std::nullopt_t none = std::nullopt;

// Carries only the parameter type. Several suites instantiate this one fixture under their own
// prefix, and since they give no name generator GoogleTest numbers the rows by position: a row
// inserted in the middle shifts the numbers of those after it.
class MessageShapes : public testing::TestWithParam<CodeCase> {};

TEST_P(MessageShapes, GiveTheirCodeOrNone) {
    // Comparing the optionals covers both outcomes at once: they are equal when both are empty or
    // both hold the same string. A code found in a row that expects none fails just as a wrong
    // code does.
    EXPECT_EQ(site::find_one_time_code(GetParam().content), GetParam().code);
}

// Most texts mix the code with other numbers. In the transfer message the card tail 6628 and the
// amount 5,000.00 lose to 839201 behind 验证码, and where that word also stands before a phone number
// the result is still 5531. A single hyphen or space inside a code is dropped: 4417-8820 gives
// 44178820, while "552 913 5分钟内有效" gives 552913, so the 5 of the minutes must not be joined on.
// Rows that expect none hold amounts, balances, dates, service numbers and parcel numbers.
INSTANTIATE_TEST_SUITE_P(
    Chinese, MessageShapes,
    testing::Values(
        CodeCase{"【淘宝】您的验证码是 482913，5分钟内有效，请勿泄露。", "482913"},
        CodeCase{"【淘宝网】验证码128847，您正在登录，若非本人操作，请勿泄露。", "128847"},
        CodeCase{"【支付宝】校验码 705163，您正在进行付款，金额 ¥2,499.00，切勿告知他人。",
                 "705163"},
        CodeCase{"【支付宝】您正在使用支付宝支付 ¥1999.00 元，校验码为 306442，请勿泄露。",
                 "306442"},
        CodeCase{"[WeChat] 验证码 929229，用于微信登录，10分钟内有效。如非本人操作，请忽略本短信。",
                 "929229"},
        CodeCase{"【腾讯科技】你的微信验证码是：381205。请勿将验证码告知他人。", "381205"},
        CodeCase{"【抖音】验证码 6618，用于手机号登录，5分钟内有效，请勿泄露，谨防被骗。", "6618"},
        // A code that looks like a year, named by its keyword.
        CodeCase{"【抖音】验证码1987，用于手机号登录，5分钟内有效。", "1987"},
        CodeCase{"【美团】628411（登录验证码，请完成验证），如非本人操作，请忽略本短信。",
                 "628411"},
        CodeCase{"【哔哩哔哩】550937为你的登录验证码，请于5分钟内填写。", "550937"},
        CodeCase{"【京东】验证码：839120，您正在登录京东账号，请勿将验证码告诉他人。", "839120"},
        CodeCase{"【招商银行】您正在向尾号6628的账户转账5,000.00元，验证码：839201，请勿泄露。",
                 "839201"},
        CodeCase{"【工商银行】您的动态密码为 618204，交易金额 2,000.00 元，有效期 5 "
                 "分钟。客服电话 95588。",
                 "618204"},
        CodeCase{"【中国银行】您于2026年12月18日14:32申请的确认码为 4417，请勿泄露。", "4417"},
        CodeCase{"验证码已发送至 +86 138 0013 8000，验证码：5531", "5531"},
        CodeCase{"【小米】128841，请在30分钟内完成验证。", "128841"},
        CodeCase{"您的验证码为：4417-8820", "44178820"},
        CodeCase{"验证码 552 913 5分钟内有效", "552913"},
        CodeCase{"【顺丰速运】您的快件 SF1234567890123 已签收，如有疑问请致电 95338。", none},
        CodeCase{"【工商银行】您尾号8842卡12月18日14:32快捷支付支出(财付通-微信支付)128.50元，"
                 "余额3,214.06元。",
                 none},
        CodeCase{"【建设银行】您的账户于2026年12月18日 09:15 收入人民币 12,000.00 元，余额 "
                 "15,230.55 元。",
                 none},
        CodeCase{"【菜鸟】您的包裹已到驿站，请于 18:00 前凭手机尾号 8000 取件。详情 "
                 "https://m.cainiao.com/p/2026121800",
                 none},
        CodeCase{"【美团】您的外卖订单已送达，实付 ¥38.50，感谢您的支持。", none},
        CodeCase{"【中国移动】本月话费：套餐费 58.00 元，合计 1068 元。咨询请拨打 10086。", none},
        CodeCase{"【拼多多】您的订单已支付 ¥1280，下单时间 2026-12-18 10:42。", none}));

// Being tied to a code word counts for more than coming first: "order 123456789 code 2468" gives
// 2468, and "Your code for account 552100 is 4821" gives 4821. A year is passed over in "Your 2026
// verification code is 774411", yet 1999 is taken from "Your code is 1999". A link can supply the
// code, as ?code=482913 does, while session=88213094 in a link gives none. The rows without a code
// word show that a lone number is not enough by itself: 12345678 alone is a code, but "Order
// #40511 has shipped." gives none.
INSTANTIATE_TEST_SUITE_P(
    English, MessageShapes,
    testing::Values(
        CodeCase{"Your 2026 verification code is 774411", "774411"},
        CodeCase{"Your WhatsApp code: 552-913", "552913"},
        CodeCase{"Your WhatsApp code: 731-406\nDon't share this code with others", "731406"},
        CodeCase{"WhatsApp code 552 913\nYou can also tap on this link to verify your phone: "
                 "v.whatsapp.com/552913\nDon't share this code with others",
                 "552913"},
        CodeCase{"G-188346 is your Google verification code.", "188346"},
        CodeCase{"G-771204 is your Google verification code.", "771204"},
        CodeCase{"Telegram code: 51234\nhttps://t.me/login/51234", "51234"},
        CodeCase{"Telegram code: 51234\n\nYou can also tap on this link to log "
                 "in:\nhttps://t.me/login/51234",
                 "51234"},
        CodeCase{"Your Telegram code is 60492. Do not give this code to anyone, even if they say "
                 "they are from Telegram!",
                 "60492"},
        CodeCase{"Your Apple Account code is: 806441. Don't share it with anyone.\n\n@apple.com "
                 "#806441 %apple.com",
                 "806441"},
        CodeCase{"Use 2211784 as Microsoft account security code", "2211784"},
        CodeCase{"Microsoft account\nSecurity code: 639017\nIf you didn't request this code, you "
                 "can ignore this message.",
                 "639017"},
        CodeCase{"419871 is your Amazon OTP. Do not share it with anyone.", "419871"},
        CodeCase{"Amazon: Your order of $25.00 ships on 12/18. Your one-time password is 903422.",
                 "903422"},
        CodeCase{"Your Uber code is 4821. Never share this code. Reply STOP ALL to 89203 to "
                 "unsubscribe.",
                 "4821"},
        CodeCase{"[TikTok] 330871 is your verification code, valid for 5 minutes. To keep your "
                 "account safe, never forward this code.",
                 "330871"},
        CodeCase{"[Douyin] Your verification code is 8841. Valid for 5 minutes.", "8841"},
        CodeCase{"<#> 771204 is your Instagram code. Don't share it. FA+9qCX9VSu", "771204"},
        CodeCase{"PayPal: 218734 is your security code. Don't share your code & stay safe.",
                 "218734"},
        CodeCase{"Netflix: Your code is 4821. It expires in 15 minutes.", "4821"},
        CodeCase{"Your Discord verification code is: 602114", "602114"},
        CodeCase{"Chase: Your one-time code is 77421. It expires in 10 min. We'll never call to "
                 "ask for this code.",
                 "77421"},
        CodeCase{"HSBC: Your OTP for the payment of HKD 1,250.00 at APPLE.COM/BILL is 482910. "
                 "Never share it.",
                 "482910"},
        CodeCase{"482910 is OTP for txn of INR 2,500.00 at AMAZON on HDFC Bank card ending 4821. "
                 "Valid till 14:32. Do not share OTP for security reasons.",
                 "482910"},
        CodeCase{"Your code 4821 was sent at 12:30 on 2026-12-18.", "4821"},
        CodeCase{"Call 13800138000 for help, your code is 5531", "5531"},
        CodeCase{"Your code is 1999. Reply STOP ALL to 89203 to opt out.", "1999"},
        CodeCase{"Your verification code is 552 913.", "552913"},
        CodeCase{"order 123456789 code 2468", "2468"},
        // A year next to its keyword beats a number without one.
        CodeCase{"Your code is 2024, ref 4821", "2024"},
        CodeCase{"Your code for account 552100 is 4821", "4821"},
        CodeCase{"Your verification code:\n482913", "482913"},
        CodeCase{"+86 13800138000 123456 is your code", "123456"},
        CodeCase{"Verify your sign-in: https://example.com/verify?code=482913", "482913"},
        CodeCase{"Tap https://example.com/v?code=482913 to sign in. © 2026 Example", "482913"},
        // Without a keyword: the only number, else the first of six digits, else the first.
        CodeCase{"12345678", "12345678"}, CodeCase{"Acme sign-in 7780 or 482913", "482913"},
        CodeCase{"Acme: enter 7780 or 55123", "7780"},
        CodeCase{"Chase: A $1,250.00 purchase at APPLE.COM/BILL on 12/18 with card ending 4821 "
                 "was approved. Not you? Call 1-800-935-9935.",
                 none},
        CodeCase{"Rs.5000.00 debited from A/c XX1234 on 18-12-26. Avl Bal Rs.12,345.67. Not you? "
                 "Call 18001234567",
                 none},
        CodeCase{"Your Amazon package will arrive today between 10:00 and 14:00. Track: "
                 "https://amzn.to/3Kx9Pq2",
                 none},
        CodeCase{"Reminder: your appointment is on 2026-12-18 at 15:30, room B204. Call +1 (650) "
                 "555-0199 to reschedule.",
                 none},
        CodeCase{"Your Uber trip on Dec 18 at 14:32: total $23.45. Thanks for riding!", none},
        CodeCase{"Open https://accounts.example.com/recover?step=2&session=88213094 to continue.",
                 none},
        CodeCase{"Happy New Year 2026 from all of us at Acme!", none},
        CodeCase{"Order #40511 has shipped.", none},
        CodeCase{"Your Amazon order 12345 has shipped.", none},
        CodeCase{"Hotel booking 24681357 confirmed for Dec 18.", none},
        CodeCase{"Your delivery address was changed to zip code 90210.", none},
        CodeCase{"Your Steam Guard code is F7K2Q", "F7K2Q"},
        CodeCase{"Please update to v2 before your 3rd attempt, ref A1B2", none},
        CodeCase{"Booking confirmed: flight CA1234 on 18/12/2026 departs 08:45 from T3.", none},
        CodeCase{"Welcome to Acme! Your account is ready.", none},
        CodeCase{"call 110 or 12 34", none}, CodeCase{"", none}));

// Code words in other scripts, and as parts of longer words such as Bestätigungscode. Several rows
// add a validity time that must lose to the code: the 10 of "10 Minuten" and of 10分間, and the 5 in
// the Thai text. In the Korean row the code stands in square brackets, which must not become part
// of it. The Russian order №1234 gives none although it has four digits like the code 4821 two
// rows above.
INSTANTIATE_TEST_SUITE_P(
    OtherLanguages, MessageShapes,
    testing::Values(CodeCase{"Tu código de WhatsApp: 284-190", "284190"},
                    CodeCase{"Seu código do Uber é 7302. Nunca compartilhe este código.", "7302"},
                    CodeCase{"Votre code de vérification Instagram est : 604117", "604117"},
                    CodeCase{"Ihr Bestätigungscode lautet: 481920. Gültig für 10 Minuten.",
                             "481920"},
                    CodeCase{"Il tuo codice di verifica è 730155", "730155"},
                    CodeCase{"Twój kod weryfikacyjny to 559013", "559013"},
                    CodeCase{"Doğrulama kodunuz: 810442", "810442"},
                    CodeCase{"Ваш код подтверждения: 4821. Никому не сообщайте его.", "4821"},
                    CodeCase{"Ваш заказ №1234 доставлен", none},
                    CodeCase{"Код для входа в Telegram: 60492", "60492"},
                    CodeCase{"認証コード：482913\nこのコードは10分間有効です。", "482913"},
                    CodeCase{"[Web발신]\n[카카오] 인증번호 [517233]를 입력해주세요.", "517233"},
                    CodeCase{"Kode verifikasi Gojek kamu: 4821. JANGAN BERIKAN kode ini ke siapa "
                             "pun.",
                             "4821"},
                    CodeCase{"Mã xác thực Zalo của bạn là 482913. Không chia sẻ mã này.", "482913"},
                    CodeCase{"รหัส OTP ของคุณคือ 482913 (รหัสอ้างอิง: KXPQ) ใช้ได้ภายใน 5 นาที", "482913"},
                    CodeCase{"رمز التحقق الخاص بك هو 482913", "482913"}));

// A line break or a tab ends a number; words that say a code no longer holds give way to a later
// code; digits written in other forms, or split by invisible characters, are read as ASCII digits.
INSTANTIATE_TEST_SUITE_P(
    LinesLaterCodesAndOtherDigits, MessageShapes,
    testing::Values(
        CodeCase{"【抖音】验证码482193\n10分钟内有效", "482193"},
        CodeCase{"验证码 4821\r12:30 发送", "4821"}, CodeCase{"Code\t4821\t15 min", "4821"},
        CodeCase{"The code 1234 you entered is wrong. Your code is 567890", "567890"},
        CodeCase{"Code 9090 was used already. Your new code: 334455", "334455"},
        CodeCase{"您输入的验证码1234错误，新的验证码为567890", "567890"},
        CodeCase{"Your code is 4821. Code 1234 is wrong", "4821"},
        CodeCase{"验证码 4\u200B8\u200B2\u200B1", "4821"},
        CodeCase{"Your code is 482\u2060913", "482913"}, CodeCase{"code: 48\uFEFF\u200D21", "4821"},
        CodeCase{"code\u200B: 4821", "4821"}, CodeCase{"全角 １２３４５６", "123456"},
        CodeCase{"验证码：６１８２０４", "618204"},
        CodeCase{"رمز التحقق الخاص بك هو ٤٨٢٩١٣", "482913"},
        CodeCase{"کد تأیید شما: ۴۸۲۹۱۳", "482913"}, CodeCase{"金额 ￥１２３４．００", none}));

// Codes of capitals and digits right next to a code word, and what only looks like one.
INSTANTIATE_TEST_SUITE_P(
    Letters, MessageShapes,
    testing::Values(
        CodeCase{"Your Epic Games security code: K4T9WZ", "K4T9WZ"},
        CodeCase{"【小红书】验证码 R8M2QD，5分钟内有效", "R8M2QD"},
        CodeCase{"Your sign-in code is 7HQ-2MX", "7HQ2MX"},
        CodeCase{"GW7C is your verification code", "GW7C"},
        CodeCase{"【闲鱼】您的验证码为4KAM，请勿泄露。", "4KAM"},
        CodeCase{"【闲鱼】您的验证码为R8M2QD，请勿泄露。", "R8M2QD"},
        CodeCase{"Your code is: K4T9WZ", "K4T9WZ"}, CodeCase{"Tu código: \"X9P2\"", "X9P2"},
        // Digits next to the word win over letters next to it.
        CodeCase{"Code K4T9WZ, PIN 4821", "4821"},
        CodeCase{"Your code is 482913 (ref K4T9WZ)", "482913"},
        // False friends: ordinary words, mixed case, promotions, references, names, addresses.
        CodeCase{"Your code is HELLO", none}, CodeCase{"Code: Code", none},
        CodeCase{"Your code is k4t9wz", none}, CodeCase{"Your code is Ab3dE9", none},
        CodeCase{"Use code RIDE20 for 20% off your next trip", none},
        CodeCase{"Your promo code is NEW2026. Enjoy!", none},
        CodeCase{"Coupon code: WINTER25", none},
        CodeCase{"Your discount code XMAS10 expires soon", none},
        CodeCase{"验证码 SAVE50 下单立减 50 元", none}, CodeCase{"优惠码 VIP888，全场八折", none},
        CodeCase{"Order code: ORD12345 has shipped", none},
        CodeCase{"Tracking code TRK4821 for your parcel", none},
        CodeCase{"Product code RTX4090 is back in stock", none},
        CodeCase{"Model code: SM-G991B", none}, CodeCase{"Your code is ABC-123-XYZ", none},
        CodeCase{"Your code is A1B2C3D4E5", none}, CodeCase{"验证码PIN12", none},
        CodeCase{"CODE2024 is your code", none}, CodeCase{"Code: K4T9WZ@mail.example.com", none},
        CodeCase{"Your code: https://x.example/K4T9WZ", none},
        CodeCase{"Your verification code is ready. Ref AB12CD", none},
        CodeCase{"Reply STOP to 4KAM9X", none}));

// Single digits each after one space, next to a code word.
INSTANTIATE_TEST_SUITE_P(SpacedDigits, MessageShapes,
                         testing::Values(CodeCase{"验证码 5 8 1 0 4 7，请尽快输入", "581047"},
                                         CodeCase{"Your code is 4 8 2 1", "4821"},
                                         CodeCase{"验证码：1 2 3 4 5 6 7 8", "12345678"},
                                         CodeCase{"Your code is 4 8 2 1. Ref 7780", "4821"},
                                         CodeCase{"验证码 1 2 3", none},
                                         CodeCase{"Code 1 2 3 4 5 6 7 8 9", none},
                                         CodeCase{"Press 1 2 3 4 to continue", none},
                                         CodeCase{"Code  4 8 2 1", "4821"},
                                         CodeCase{"Code 4  8 2 1", none}));

// A message with the extra code words given to the finder. Rows come in pairs with equal content,
// with and without the word, so that the word is the only thing that can change the result.
struct OwnWordCase {
    std::string content;
    // Passed to the constructor of site::CodeFinder. An empty list leaves just the built-in words
    // in force.
    std::vector<std::string> words;
    std::optional<std::string> code;
};

// Prints the content alone, so two rows that differ only in their words look the same in a
// failure; the row number in the test name tells them apart.
void PrintTo(const OwnWordCase &code_case, std::ostream *out) {
    *out << '"' << code_case.content << '"';
}

// A fixture of its own because GoogleTest ties each fixture to one parameter type, and these rows
// carry words as well.
class OwnWords : public testing::TestWithParam<OwnWordCase> {};

// The user's own code words count as the built-in ones do, and change nothing without them.
TEST_P(OwnWords, MarkACodeAsTheBuiltInOnes) {
    // GetParam returns a reference to the stored row, which outlives the test body, so nothing is
    // copied.
    const OwnWordCase &code_case = GetParam();
    // The finder is built anew for each row, so the words of one row cannot reach another through
    // the object.
    EXPECT_EQ(site::CodeFinder(code_case.words).find(code_case.content), code_case.code);
    // Both sides are computed here, so this checks that a finder built without words agrees with
    // the free function, not which code they give. The exact values are pinned by the
    // MessageShapes tables.
    EXPECT_EQ(site::CodeFinder().find(code_case.content),
              site::find_one_time_code(code_case.content));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnWords,
    testing::Values(OwnWordCase{"登录口令 7780，备用 482913", {"口令"}, "7780"},
                    OwnWordCase{"登录口令 7780，备用 482913", {}, "482913"},
                    OwnWordCase{"Acme 令牌 K4T9WZ", {"令牌"}, "K4T9WZ"},
                    OwnWordCase{"Acme 令牌 K4T9WZ", {}, none},
                    OwnWordCase{"Acme sign-in 7780 or 482913", {"sign-in"}, "7780"},
                    OwnWordCase{"ACME PASSPHRASE: K4T9WZ", {"passphrase"}, "K4T9WZ"},
                    OwnWordCase{"Acme passphrase: K4T9WZ", {"word", "passphrase"}, "K4T9WZ"},
                    // A word of Latin letters stands as a whole word.
                    OwnWordCase{"Acme passphrases K4T9WZ", {"passphrase"}, none},
                    OwnWordCase{"Acme bypass K4T9WZ", {"pass"}, none},
                    // Words that start with many letters, each a place to look at.
                    OwnWordCase{
                        "Welcome back to the Acme shop, your passphrase: K4T9WZ",
                        {"ab1", "de1", "fg1", "ij1", "lm1", "nq1", "rs1", "tu1", "passphrase"},
                        "K4T9WZ"},
                    OwnWordCase{"口令 5 8 1 0", {"口令"}, "5810"},
                    OwnWordCase{"Ihr Zugangsschlüssel lautet 4KAM", {"Zugangsschlüssel"}, "4KAM"},
                    OwnWordCase{"Ihr ZUGANGSSCHLÜSSEL lautet 4KAM", {"zugangsschlüssel"}, none},
                    OwnWordCase{"", {"口令"}, none}));

// Where a message stands in a text, and so how its bytes fall in the blocks that the finder reads
// at once, changes nothing: after 0 to 40 spaces each message gives its code.
TEST(CodePlacement, SpacesBeforeAMessageChangeNothing) {
    const CodeCase cases[]{
        {"【京东】验证码：839120，您正在登录京东账号，请勿将验证码告诉他人。", "839120"},
        {"验证码：６１８２０４", "618204"},
        {"验证码 4\u200B8\u200B2\u200B1", "4821"},
        {"Telegram code: 51234\nhttps://t.me/login/51234", "51234"},
        {"Tap https://example.com/v?code=482913 to sign in. © 2026 Example", "482913"},
        {"GW7C is your verification code", "GW7C"},
        {"Ваш код подтверждения: 4821. Никому не сообщайте его.", "4821"},
        {"Your Amazon package will arrive today between 10:00 and 14:00. Track: "
         "https://amzn.to/3Kx9Pq2",
         none}};
    for (const CodeCase &code_case : cases)
        for (std::size_t spaces = 0; spaces <= 40; ++spaces)
            EXPECT_EQ(site::find_one_time_code(std::string(spaces, ' ') + code_case.content),
                      code_case.code)
                << spaces << " spaces before \"" << code_case.content << '"';
}

// Invalid UTF-8 around the digits neither hides a code nor makes one.
TEST(CodeInBrokenText, InvalidBytesAreNeitherLettersNorKeywords) {
    // FF and FE can never occur in UTF-8, and C3 opens a two-byte character that the end of the
    // string cuts off, so decoding has to stop there and not read on. The keyword and the digits
    // between them still count.
    EXPECT_EQ(site::find_one_time_code("\xFF\xFE code: 4821 \xC3"), "4821");
    // E9 AA are the first two of the three bytes of 验. The broken character must neither swallow
    // the space and digits after it nor keep the lone number from being found.
    EXPECT_EQ(site::find_one_time_code("\xE9\xAA 4821"), "4821");
    // A whole 验 followed by the first two bytes of 证: a code word cut off in the middle, with no
    // digits at all, so there is nothing to give.
    EXPECT_EQ(site::find_one_time_code("\xE9\xAA\x8C\xE8\xAF"), std::nullopt);
}

// Every message of the sample site was made with a code: each gives one of its own digits.
TEST(SampleSiteMessages, EachGiveTheCodeTheyHold) {
    // The messages are looked up by the number of their listing, so every message of every listing
    // is searched.
    for (const sample::Listing &listing : sample::listings()) {
        for (const sample::Message &message : sample::messages_for(listing.number)) {
            const std::optional<std::string> code = site::find_one_time_code(message.content);
            // An empty message has to give none, and the loop must move on here because the
            // assertion below demands a code.
            if (message.content.empty()) {
                EXPECT_EQ(code, std::nullopt);
                continue;
            }
            // This has to be an ASSERT and not an EXPECT, since the lines below dereference the
            // optional. It ends the whole test at the first message without a code, so later
            // messages are then not looked at.
            ASSERT_TRUE(code) << message.content;
            // Despite its name this keeps everything but hyphens, letters and spaces included. A
            // code written as 552-913 becomes 552913 and can be found as one piece, whereas one
            // written as "552 913" would stay split and fail the check below.
            std::string digits_only;
            for (char c : message.content)
                if (c != '-')
                    digits_only += c;
            // Shows that the code was taken from the message, not that the right number was chosen
            // when there are several; the tables above pin the choice.
            EXPECT_NE(digits_only.find(*code), std::string::npos) << message.content;
            // Four characters is also the shortest code in the tables, such as 4821 or GW7C, while
            // "验证码 1 2 3" gives none.
            EXPECT_GE(code->size(), 4u) << message.content;
        }
    }
}

} // namespace
