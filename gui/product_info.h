// Addresses the build names: the home page of each language and the support mail.
#pragma once

// The Japanese home page, and the one of every other language.
extern const char *const kHomePageUrlJapanese;
extern const char *const kHomePageUrl;
// The home page of a language code, "%1" standing for the code.
extern const char *const kHomePageUrlPattern;
extern const char *const kSupportMail;

// The Qt language numbers the settings store.
constexpr int kLanguageEnglish = 31;
constexpr int kLanguageJapanese = 59;
