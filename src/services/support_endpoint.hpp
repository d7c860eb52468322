#pragma once

#include <string_view>

// Where support messages go. The form identifier is the token the
// form-to-mail service issued for the makers' form: whoever holds it can mail
// the makers, so release builds supply it at configure time
// (-DSKELVAN_SUPPORT_FORM_ID=\"<32 hex digits>\" in CMAKE_CXX_FLAGS); the
// built-in value is an inert placeholder.
#ifndef SKELVAN_SUPPORT_FORM_ID
#define SKELVAN_SUPPORT_FORM_ID "00000000000000000000000000000000"
#endif

namespace skelvan::services {

// Base address of the form-to-mail service; the endpoint is this followed by
// the form identifier.
inline constexpr std::string_view k_support_service_base = "https://formsubmit.co/";
inline constexpr std::string_view k_support_form_id = SKELVAN_SUPPORT_FORM_ID;

// The makers' web origin, sent as "Origin" and (with "/") as "Referer".
inline constexpr std::string_view k_makers_origin = "https://skelvan.app";

inline constexpr std::string_view k_support_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Skelvan/0.6.0";

}  // namespace skelvan::services
