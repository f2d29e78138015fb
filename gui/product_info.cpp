/*
 * Holds the single definitions of the address constants; the header's extern declarations give
 * them external linkage.
 */
#include "gui/product_info.h"

const char *const kHomePageUrlJapanese = "https://www.tarnbrook.example/ja/";
const char *const kHomePageUrl = "https://www.tarnbrook.example/en/";
const char *const kHomePageUrlPattern = "https://www.tarnbrook.example/%1/";
const char *const kSupportMail = "support@tarnbrook.example";
