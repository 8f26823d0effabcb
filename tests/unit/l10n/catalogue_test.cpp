// Reads the four generated catalogues through lookupAppLocalizations and their accessors, and
// compares them with fixed expectations: the rows whose every language is prescribed, the keys
// that share an English text, and texts left untranslated.

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "app/l10n/app_localizations.h"

namespace {

using vorn::l10n::AppLocalizations;
using vorn::l10n::kTextKeyCount;
using vorn::l10n::kTextKeyNames;
using vorn::l10n::lookupAppLocalizations;
using vorn::l10n::TextKey;

using Accessor = const std::string& (AppLocalizations::*)() const;

// Guards the translated texts from several sides. One test walks the whole key range in each
// language looking for blanks, while two tables pin exact wordings and pairs of keys that must not
// be merged. Another test compares the translations with English to find forgotten ones, and the
// last asks for locales that do not exist. Texts are reached both by accessor and by TextKey, so
// the two routes are covered.
constexpr std::string_view kLanguageCodes[] = {"en", "ar", "fa", "ru"};

bool isBlank(const std::string& text) {
    // An empty text counts as blank too, because the search finds nothing in it.
    return text.find_first_not_of(" \t\r\n") == text.npos;
}

TEST(AppLocalizationsTest, EveryLanguageHasANonBlankTextForEveryKey) {
    for (auto code : kLanguageCodes) {
        const AppLocalizations& catalogue = lookupAppLocalizations(code);
        EXPECT_EQ(catalogue.languageCode(), code);
        // The cast relies on the keys being numbered from 0 without gaps, with kTextKeyNames in
        // the same order.
        for (std::size_t i = 0; i < kTextKeyCount; ++i) {
            EXPECT_FALSE(isBlank(catalogue.text(static_cast<TextKey>(i))))
                << code << " " << kTextKeyNames[i];
        }
    }
}

// Holds the accessor as a member function pointer, so a row calls the generated method itself
// instead of looking the text up by key. The key string merely labels a failure.
struct FourLanguageRow {
    const char* key;
    Accessor accessor;
    const char* en;
    const char* ar;
    const char* fa;
    const char* ru;
};

// Rows whose text is prescribed in every language; they must come out byte for byte.
const FourLanguageRow kPrescribedRows[] = {
    {"name", &AppLocalizations::name, "Name", "الاسم", "نام", "Имя"},
    {"accessDenied", &AppLocalizations::accessDenied, "Access denied", "تم رفض الوصول",
     "دسترسی رد شد", "Доступ запрещён"},
    {"subscriptionActivated", &AppLocalizations::subscriptionActivated, "Subscription activated!",
     "تم تفعيل الاشتراك!", "اشتراک فعال شد!", "Подписка активирована!"},
    {"noInternetVpnCannotStart", &AppLocalizations::noInternetVpnCannotStart,
     "No internet connection. VPN cannot start.", "لا يوجد اتصال بالإنترنت. لا يمكن تشغيل الـ VPN.",
     "اتصال به اینترنت وجود ندارد. VPN نمیتواند شروع شود.",
     "Нет подключения к интернету. VPN не запускается."},
    {"free", &AppLocalizations::free, "Free", "مجاني", "رایگان", "Бесплатно"},
    {"paymentFree", &AppLocalizations::paymentFree, "Free", "مجاني", "رایگان", "Бесплатный"},
    {"emailLabel", &AppLocalizations::emailLabel, "Email", "البريد الإلكتروني", "ایمیل",
     "Электронная почта"},
    {"emailShort", &AppLocalizations::emailShort, "Email", "البريد الإلكتروني", "ایمیل", "Email"},
    {"activeLabel", &AppLocalizations::activeLabel, "Active", "فعال", "فعال", "Активен"},
    {"sniLabel", &AppLocalizations::sniLabel, "Sni", "SNI", "SNI", "SNI"},
    {"ipLabel", &AppLocalizations::ipLabel, "IP", "عنوان IP", "IP", "IP"},
    {"unitMb", &AppLocalizations::unitMb, "MB", "MB", "مگابایت", "МБ"},
    {"usersTab", &AppLocalizations::usersTab, "users", "المستخدمون", "کاربران", "Пользователи"},
};

TEST(AppLocalizationsTest, PrescribedRowsAreExactInAllFourLanguages) {
    for (const auto& row : kPrescribedRows) {
        SCOPED_TRACE(row.key);
        // The parentheses around the member access are required, as a call binds tighter than .*
        // does.
        EXPECT_EQ((lookupAppLocalizations("en").*row.accessor)(), row.en);
        EXPECT_EQ((lookupAppLocalizations("ar").*row.accessor)(), row.ar);
        EXPECT_EQ((lookupAppLocalizations("fa").*row.accessor)(), row.fa);
        EXPECT_EQ((lookupAppLocalizations("ru").*row.accessor)(), row.ru);
    }
}

// Two keys with the English text expected for each. russianDiffers set to false means that the
// Russian texts are not compared, not that they must be equal.
struct KeyPair {
    TextKey first;
    TextKey second;
    const char* firstEnglish;
    const char* secondEnglish;
    bool russianDiffers;
};

// Texts that read alike in English but are translated apart in other languages.
const KeyPair kLookAlikePairs[] = {
    {TextKey::free, TextKey::paymentFree, "Free", "Free", true},
    {TextKey::emailLabel, TextKey::emailShort, "Email", "Email", true},
    {TextKey::newValue, TextKey::newItem, "New", "New", false},
    {TextKey::notAvailable, TextKey::notAvailableAlt, "NA", "N/A", false},
    {TextKey::trafficUsedLabel, TextKey::serverTrafficUsed, "Traffic Used", "Traffic used", false},
    {TextKey::trafficLimitLabel, TextKey::serverTrafficLimit, "Traffic Limit", "Traffic limit",
     false},
};

TEST(AppLocalizationsTest, LookAlikeKeysStaySeparate) {
    const AppLocalizations& en = lookupAppLocalizations("en");
    const AppLocalizations& ru = lookupAppLocalizations("ru");
    for (const auto& pair : kLookAlikePairs) {
        SCOPED_TRACE(pair.firstEnglish);
        // The keys need separate enum values even where the English agrees, as with free and
        // paymentFree; sharing one would force a single Russian text where "Бесплатно" and
        // "Бесплатный" are both needed.
        EXPECT_NE(pair.first, pair.second);
        EXPECT_EQ(en.text(pair.first), pair.firstEnglish);
        EXPECT_EQ(en.text(pair.second), pair.secondEnglish);
        if (pair.russianDiffers) {
            EXPECT_NE(ru.text(pair.first), ru.text(pair.second));
        }
    }
}

// A text equal to its English one is usually a text someone forgot to translate. These are the
// keys whose text is the same term in that language (technical terms, units kept in Latin).
const std::set<std::string> kSameAsEnglish[] = {
    /* ar */ {"unitMb", "unitGb", "unitKb"},
    /* fa */ {"ipLabel"},
    /* ru */ {"ipLabel", "sshBinLabel", "emailShort"},
};

TEST(AppLocalizationsTest, TranslationsDifferFromEnglishExceptForSharedTerms) {
    const AppLocalizations& en = lookupAppLocalizations("en");
    // Must keep the order of the rows in kSameAsEnglish, since one index selects from both.
    const char* codes[] = {"ar", "fa", "ru"};
    for (int language = 0; language < 3; ++language) {
        const AppLocalizations& translation = lookupAppLocalizations(codes[language]);
        for (std::size_t i = 0; i < kTextKeyCount; ++i) {
            const auto key = static_cast<TextKey>(i);
            const std::string name(kTextKeyNames[i]);
            // Works in both directions: an unlisted text that equals English fails, and so does a
            // listed one that no longer does. In Russian, emailShort is "Email" and listed, so
            // both sides are true; emailLabel is translated and unlisted, so both are false. The
            // comparison is exact, which is why sniLabel needs no entry: "Sni" and "SNI" differ in
            // case.
            EXPECT_EQ(translation.text(key) == en.text(key),
                      kSameAsEnglish[language].count(name) == 1)
                << codes[language] << " " << name << ": \"" << translation.text(key) << "\"";
        }
    }
}

TEST(AppLocalizationsTest, UnsupportedLocaleRaisesAnErrorNamingIt) {
    // The lookup takes exact codes and has no fallback: case, a region suffix or a longer word
    // starting with "en" makes a code unknown.
    for (const char* code : {"de", "", "EN", "fa_IR", "english"}) {
        try {
            (void)lookupAppLocalizations(code);
            // Reached when the lookup did not throw. It records the failure without ending the
            // loop, so the remaining codes are still tried.
            ADD_FAILURE() << "no error for \"" << code << "\"";
        } catch (const std::invalid_argument& e) {
            // The surrounding quotes make the check meaningful for the empty code too, where the
            // message must contain a bare pair of them.
            EXPECT_NE(std::string(e.what()).find("\"" + std::string(code) + "\""),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
