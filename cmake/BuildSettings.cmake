# Settings of the build. Each is compiled into BuildSettings.h; for local runs and tests each
# may be overridden at start by the environment variable of the same name (see Config.h).
set(KORVALENT_BUNDLE_ID "com.quilmex.Korvalent" CACHE STRING "Application identifier")
set(KORVALENT_CONFIG_MIRRORS
    "https://mirror1.korvalent.example/config.json,https://mirror2.korvalent.example/config.json,https://mirror3.korvalent.example/config.json"
    CACHE STRING "Configuration mirrors, comma-separated, tried in order")
set(KORVALENT_CHAT_WS_URL "wss://api.korvalent.example/ws" CACHE STRING "Chat push channel WebSocket address")
set(KORVALENT_QR_WS_URL "wss://api.korvalent.example/ws" CACHE STRING "QR sign-in push channel WebSocket address")
set(KORVALENT_SUPPORT_URL "https://korvalent.example/support" CACHE STRING "Support link")
set(KORVALENT_SUPPORT_MESSAGE_URL "https://korvalent.example/support/message" CACHE STRING "Support-message page (report a problem)")
set(KORVALENT_MESSENGER_URL "https://korvalent.example/messenger" CACHE STRING "Messenger link")
set(KORVALENT_UPDATE_URL "https://korvalent.example/download" CACHE STRING "Where a new version is downloaded")
set(KORVALENT_ASSOCIATED_DOMAIN "korvalent.example" CACHE STRING "Host of the associated links domain")
set(KORVALENT_GOOGLE_CLIENT_ID "" CACHE STRING "Google OAuth client id")
set(KORVALENT_GOOGLE_CLIENT_SECRET "" CACHE STRING "Google OAuth client secret of the installed-app client")
set(KORVALENT_GOOGLE_AUTHORIZE_URL "https://accounts.google.com/o/oauth2/v2/auth" CACHE STRING "Google OAuth authorization endpoint")
set(KORVALENT_GOOGLE_TOKEN_URL "https://oauth2.googleapis.com/token" CACHE STRING "Google OAuth token endpoint")
set(KORVALENT_GOOGLE_USERINFO_URL "https://openidconnect.googleapis.com/v1/userinfo" CACHE STRING "Google OpenID Connect userinfo endpoint")
set(KORVALENT_GA_MEASUREMENT_ID "" CACHE STRING "GA4 measurement id; empty: events go to the debug log only")
set(KORVALENT_GA_API_SECRET "" CACHE STRING "GA4 Measurement Protocol API secret")
set(KORVALENT_GA_ENDPOINT "https://www.google-analytics.com/mp/collect" CACHE STRING "GA4 collect endpoint")
set(KORVALENT_VPN_BACKEND "" CACHE STRING "Tunnel backend: simulated, or empty for the default")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
