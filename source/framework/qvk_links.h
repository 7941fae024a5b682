#pragma once

// The maker's web addresses, in one place.

namespace QVK::Links
{
    inline constexpr const char* homePage = "https://quenmark.audio";
    inline constexpr const char* accountPage = "https://quenmark.audio/account";

    /** Followed by the product name and ".pdf". */
    inline constexpr const char* manualDownloadFolder = "https://quenmark.audio/downloads/manuals/";
} // namespace QVK::Links
