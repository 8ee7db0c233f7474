<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="vpn.server.not.found">
        <source>Couldn't connect to the server. Please try again or choose another location.</source>
        <translation>Couldn't connect to the server. Please try again or choose another location.</translation>
    </message>
    <message id="choose.server">
        <source>Choose a location</source>
        <translation>Choose a location</translation>
    </message>
    <message id="vpn.configuration.success">
        <source>VPN configurations removed</source>
        <translation>VPN configurations removed</translation>
    </message>
    <message id="success">
        <source>Your account has been deleted</source>
        <translation>Your account has been deleted</translation>
    </message>
    <message id="fail">
        <source>Couldn't delete the account. Please try again later.</source>
        <translation>Couldn't delete the account. Please try again later.</translation>
    </message>
    <message id="eraseAcc">
        <source>Your other devices have been signed out</source>
        <translation>Your other devices have been signed out</translation>
    </message>
    <message id="error">
        <source>Couldn't sign out your other devices. Please try again later.</source>
        <translation>Couldn't sign out your other devices. Please try again later.</translation>
    </message>
    <message id="emailValidation">
        <source>Please enter a valid email address</source>
        <translation>Please enter a valid email address</translation>
    </message>
    <message id="signin.failed">
        <source>Couldn't sign in. Please check your details and try again.</source>
        <translation>Couldn't sign in. Please check your details and try again.</translation>
    </message>
    <message id="KB">
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message id="MB">
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message id="GB">
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message id="MS">
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message id="tab.home">
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message id="tab.assistant">
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message id="tab.profile">
        <source>Profile</source>
        <translation>Profile</translation>
    </message>
    <message id="splash1">
        <source>Your privacy comes first</source>
        <translation>Your privacy comes first</translation>
    </message>
    <message id="splash2">
        <source>Opening up the whole internet for you</source>
        <translation>Opening up the whole internet for you</translation>
    </message>
    <message id="splash3">
        <source>One click to a secure connection</source>
        <translation>One click to a secure connection</translation>
    </message>
    <message id="splash4">
        <source>Public Wi-Fi, private traffic</source>
        <translation>Public Wi-Fi, private traffic</translation>
    </message>
    <message id="splash5">
        <source>Servers around the world, a click away</source>
        <translation>Servers around the world, a click away</translation>
    </message>
    <message id="splash6">
        <source>Your data stays yours</source>
        <translation>Your data stays yours</translation>
    </message>
    <message id="splash7">
        <source>Finding the fastest server for you</source>
        <translation>Finding the fastest server for you</translation>
    </message>
    <message id="splash8">
        <source>Browse freely, stay private</source>
        <translation>Browse freely, stay private</translation>
    </message>
    <message id="splash9">
        <source>Strong encryption for every connection</source>
        <translation>Strong encryption for every connection</translation>
    </message>
    <message id="splash10">
        <source>Kill switch keeps you covered if the connection drops</source>
        <translation>Kill switch keeps you covered if the connection drops</translation>
    </message>
    <message id="splash11">
        <source>Stealth mode makes your VPN harder to spot</source>
        <translation>Stealth mode makes your VPN harder to spot</translation>
    </message>
    <message id="splash12">
        <source>Our support team is one message away</source>
        <translation>Our support team is one message away</translation>
    </message>
    <message id="splash13">
        <source>Invite friends and earn points</source>
        <translation>Invite friends and earn points</translation>
    </message>
    <message id="splash14">
        <source>Almost ready…</source>
        <translation>Almost ready…</translation>
    </message>
    <message id="CONNECTING">
        <source>Connecting…</source>
        <translation>Connecting…</translation>
    </message>
    <message id="CONNECTED">
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message id="DISCONNECTING">
        <source>Disconnecting…</source>
        <translation>Disconnecting…</translation>
    </message>
    <message id="DISCONNECTED">
        <source>Not connected</source>
        <translation>Not connected</translation>
    </message>
    <message id="ping">
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message id="download">
        <source>Downloaded</source>
        <translation>Downloaded</translation>
    </message>
    <message id="reportProblem">
        <source>Report a problem</source>
        <translation>Report a problem</translation>
    </message>
    <message id="servers">
        <source>Locations</source>
        <translation>Locations</translation>
    </message>
    <message id="country">
        <source>Country</source>
        <translation>Country</translation>
    </message>
    <message id="weight">
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message id="premium">
        <source>Premium</source>
        <translation>Premium</translation>
    </message>
    <message id="optimal">
        <source>Optimal location</source>
        <translation>Optimal location</translation>
    </message>
    <message id="optimal.desc">
        <source>The fastest server for you</source>
        <translation>The fastest server for you</translation>
    </message>
    <message id="assistant">
        <source>Support assistant</source>
        <translation>Support assistant</translation>
    </message>
    <message id="online">
        <source>online</source>
        <translation>online</translation>
    </message>
    <message id="assistantHelloMessage">
        <source>Hi! I'm the Korvalent support assistant. Ask me anything about the app or your connection, and I'll help you sort it out.</source>
        <translation>Hi! I'm the Korvalent support assistant. Ask me anything about the app or your connection, and I'll help you sort it out.</translation>
    </message>
    <message id="typeMessage">
        <source>Type a message…</source>
        <translation>Type a message…</translation>
    </message>
    <message id="chat.connecting">
        <source>connecting…</source>
        <translation>connecting…</translation>
    </message>
    <message id="chat.signInNeeded">
        <source>Sign in to chat with support</source>
        <translation>Sign in to chat with support</translation>
    </message>
    <message id="chat.notSent">
        <source>Not sent. Click to send again</source>
        <translation>Not sent. Click to send again</translation>
    </message>
    <message id="copy">
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message id="report">
        <source>Contact support</source>
        <translation>Contact support</translation>
    </message>
    <message id="reportBanner0Title">
        <source>Using a mobile hotspot?</source>
        <translation>Using a mobile hotspot?</translation>
    </message>
    <message id="reportBanner0Description">
        <source>Some mobile carriers block VPN traffic shared over a hotspot. Try another network or another protocol in your profile.</source>
        <translation>Some mobile carriers block VPN traffic shared over a hotspot. Try another network or another protocol in your profile.</translation>
    </message>
    <message id="reportBanner1Title">
        <source>The connection is slow or drops</source>
        <translation>The connection is slow or drops</translation>
    </message>
    <message id="reportBanner1Description">
        <source>Choose the optimal location or a country closer to you, and check that your internet works with the VPN turned off.</source>
        <translation>Choose the optimal location or a country closer to you, and check that your internet works with the VPN turned off.</translation>
    </message>
    <message id="reportBanner2Title">
        <source>Websites or apps don't open</source>
        <translation>Websites or apps don't open</translation>
    </message>
    <message id="reportBanner2Description">
        <source>Disconnect and connect again. If that doesn't help, switch the protocol in your profile.</source>
        <translation>Disconnect and connect again. If that doesn't help, switch the protocol in your profile.</translation>
    </message>
    <message id="reportBanner4Title">
        <source>Public Wi-Fi</source>
        <translation>Public Wi-Fi</translation>
    </message>
    <message id="reportBanner4Description">
        <source>Networks in cafés, hotels and airports often ask you to sign in on their page first. Turn the VPN off, sign in to the network, then connect again.</source>
        <translation>Networks in cafés, hotels and airports often ask you to sign in on their page first. Turn the VPN off, sign in to the network, then connect again.</translation>
    </message>
    <message id="reportBanner3Title">
        <source>Still not working?</source>
        <translation>Still not working?</translation>
    </message>
    <message id="reportBanner3Description">
        <source>Write to us and we'll help. Tell us which location and protocol you use and what exactly goes wrong.</source>
        <translation>Write to us and we'll help. Tell us which location and protocol you use and what exactly goes wrong.</translation>
    </message>
    <message id="kNewVersionAppMessage">
        <source>A new version of %1$@ is out: %2$@.%3$@ Download it from </source>
        <translation>A new version of %1$@ is out: %2$@.%3$@ Download it from </translation>
    </message>
    <message id="AppStore.">
        <source>our website.</source>
        <translation>our website.</translation>
    </message>
    <message id="kNewVersionAppUpdateNow">
        <source> Please update to keep using the service.</source>
        <translation> Please update to keep using the service.</translation>
    </message>
    <message id="Update">
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message id="profile">
        <source>Profile</source>
        <translation>Profile</translation>
    </message>
    <message id="referal">
        <source>Invite friends</source>
        <translation>Invite friends</translation>
    </message>
    <message id="unlink">
        <source>Sign out other devices</source>
        <translation>Sign out other devices</translation>
    </message>
    <message id="logout">
        <source>Log out</source>
        <translation>Log out</translation>
    </message>
    <message id="deleteAccount">
        <source>Delete account</source>
        <translation>Delete account</translation>
    </message>
    <message id="dataWarning">
        <source>All your account data will be deleted permanently. This can't be undone.</source>
        <translation>All your account data will be deleted permanently. This can't be undone.</translation>
    </message>
    <message id="continue">
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="account.unreachable">
        <source>The service cannot be reached. Trying again…</source>
        <translation>The service cannot be reached. Trying again…</translation>
    </message>
    <message id="loading">
        <source>Loading…</source>
        <translation>Loading…</translation>
    </message>
    <message id="appVersion">
        <source>Version %@</source>
        <translation>Version %@</translation>
    </message>
    <message id="googleSignIn">
        <source>Sign in with Google</source>
        <translation>Sign in with Google</translation>
    </message>
    <message id="emailSignIn">
        <source>Sign in with email</source>
        <translation>Sign in with email</translation>
    </message>
    <message id="qrAuthInfo1">
        <source>Sign in with a QR code</source>
        <translation>Sign in with a QR code</translation>
    </message>
    <message id="qrAuthInfo2">
        <source>Open Korvalent VPN on a device where you are already signed in</source>
        <translation>Open Korvalent VPN on a device where you are already signed in</translation>
    </message>
    <message id="qrAuthInfo3">
        <source>and scan this code to confirm</source>
        <translation>and scan this code to confirm</translation>
    </message>
    <message id="choose.encryption.protocol">
        <source>Protocol</source>
        <translation>Protocol</translation>
    </message>
    <message id="select.encryption.protocol">
        <source>Choose a protocol</source>
        <translation>Choose a protocol</translation>
    </message>
    <message id="change.encryption.protocol.warning">
        <source>If the connection is unstable or doesn't start, try another protocol. Changing the protocol disconnects the VPN.</source>
        <translation>If the connection is unstable or doesn't start, try another protocol. Changing the protocol disconnects the VPN.</translation>
    </message>
    <message id="Remove configuration">
        <source>Remove VPN configuration</source>
        <translation>Remove VPN configuration</translation>
    </message>
    <message id="emailInfo">
        <source>Enter your email and we'll send you a one-time sign-in code.</source>
        <translation>Enter your email and we'll send you a one-time sign-in code.</translation>
    </message>
    <message id="examplemail">
        <source>example@mail.com</source>
        <translation>example@mail.com</translation>
    </message>
    <message id="codeInfo">
        <source>Enter the code from the email we've just sent you.</source>
        <translation>Enter the code from the email we've just sent you.</translation>
    </message>
    <message id="code">
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message id="back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="Back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="pointsPerReferral">
        <source>Points per friend</source>
        <translation>Points per friend</translation>
    </message>
    <message id="%lld">
        <source>%@</source>
        <translation>%@</translation>
    </message>
    <message id="myCode">
        <source>My code</source>
        <translation>My code</translation>
    </message>
    <message id="discountDescription">
        <source>Share your code with a friend: when they sign up with it, you both get points (%1$@ for your friend, %2$@ for you).</source>
        <translation>Share your code with a friend: when they sign up with it, you both get points (%1$@ for your friend, %2$@ for you).</translation>
    </message>
    <message id="bonusBalance">
        <source>Bonus balance</source>
        <translation>Bonus balance</translation>
    </message>
    <message id="points">
        <source>Points: %@</source>
        <translation>Points: %@</translation>
    </message>
    <message id="withdrawRequest">
        <source>Request a payout</source>
        <translation>Request a payout</translation>
    </message>
    <message id="withdrawHistory">
        <source>Payout history</source>
        <translation>Payout history</translation>
    </message>
    <message id="vpn.error.service.unavailable">
        <source>No VPN service is available on this system</source>
        <translation>No VPN service is available on this system</translation>
    </message>
    <message id="vpn.error.service.missing">
        <source>No VPN service is available on this system: %1 is not running. Install and start NetworkManager to connect.</source>
        <translation>No VPN service is available on this system: %1 is not running. Install and start NetworkManager to connect.</translation>
    </message>
    <message id="vpn.error.service.module">
        <source>No VPN service is available: the NetworkManager support of this program cannot be loaded (%1). Reinstall the program, or install NetworkManager's library (libnm).</source>
        <translation>No VPN service is available: the NetworkManager support of this program cannot be loaded (%1). Reinstall the program, or install NetworkManager's library (libnm).</translation>
    </message>
    <message id="vpn.error.nm.not.running">
        <source>NetworkManager is not running, so no VPN can be started. Install and start NetworkManager to connect.</source>
        <translation>NetworkManager is not running, so no VPN can be started. Install and start NetworkManager to connect.</translation>
    </message>
    <message id="vpn.killswitch.failed">
        <source>The kill switch could not block traffic outside the VPN: %1</source>
        <translation>The kill switch could not block traffic outside the VPN: %1</translation>
    </message>
    <message id="vpn.killswitch.leftover">
        <source>The kill switch of an earlier session still blocks all traffic outside the VPN. Connect, or lift the block from the tray menu or the home screen.</source>
        <translation>The kill switch of an earlier session still blocks all traffic outside the VPN. Connect, or lift the block from the tray menu or the home screen.</translation>
    </message>
    <message id="vpn.error.nm.plugin">
        <source>NetworkManager's %1 plugin is missing. Install the package "%2" to connect.</source>
        <translation>NetworkManager's %1 plugin is missing. Install the package "%2" to connect.</translation>
    </message>
    <message id="vpn.error.stillpass.unavailable">
        <source>Gamma (StillPass) is not available on Linux. Choose Delta (OpenVPN) or Alpha (IKEv2) in the profile to connect.</source>
        <translation>Gamma (StillPass) is not available on Linux. Choose Delta (OpenVPN) or Alpha (IKEv2) in the profile to connect.</translation>
    </message>
    <message id="stealth.stillpass.only">
        <source>Stealth works with Gamma (StillPass) only, which has no tunnel on Linux.</source>
        <translation>Stealth works with Gamma (StillPass) only, which has no tunnel on Linux.</translation>
    </message>
    <message id="vpn.error.openvpn.profile.missing">
        <source>The server sent no OpenVPN profile.</source>
        <translation>The server sent no OpenVPN profile.</translation>
    </message>
    <message id="vpn.error.openvpn.profile.refused">
        <source>The server's OpenVPN profile was refused: "%1" is not allowed.</source>
        <translation>The server's OpenVPN profile was refused: "%1" is not allowed.</translation>
    </message>
    <message id="vpn.error.openvpn.files">
        <source>The OpenVPN certificates could not be saved.</source>
        <translation>The OpenVPN certificates could not be saved.</translation>
    </message>
    <message id="vpn.error.nm.password">
        <source>The VPN password could not be read from the keyring.</source>
        <translation>The VPN password could not be read from the keyring.</translation>
    </message>
    <message id="vpn.error.nm.activation">
        <source>NetworkManager could not start the VPN: %1</source>
        <translation>NetworkManager could not start the VPN: %1</translation>
    </message>
    <message id="vpn.error.nm.profile">
        <source>NetworkManager did not take the VPN profile: %1</source>
        <translation>NetworkManager did not take the VPN profile: %1</translation>
    </message>
    <message id="vpn.error.nm.reason.secrets">
        <source>The VPN could not get its user name and password.</source>
        <translation>The VPN could not get its user name and password.</translation>
    </message>
    <message id="vpn.error.nm.reason.login">
        <source>The VPN server refused the user name or password.</source>
        <translation>The VPN server refused the user name or password.</translation>
    </message>
    <message id="vpn.error.nm.reason.login.ikev2">
        <source>The VPN server refused the user name or password, or its certificate is not valid for this server.</source>
        <translation>The VPN server refused the user name or password, or its certificate is not valid for this server.</translation>
    </message>
    <message id="vpn.error.nm.reason.timeout">
        <source>The VPN server did not answer in time.</source>
        <translation>The VPN server did not answer in time.</translation>
    </message>
    <message id="vpn.error.nm.reason.service">
        <source>NetworkManager's VPN plugin stopped or could not start.</source>
        <translation>NetworkManager's VPN plugin stopped or could not start.</translation>
    </message>
    <message id="vpn.error.nm.reason.removed">
        <source>The VPN profile was removed in NetworkManager.</source>
        <translation>The VPN profile was removed in NetworkManager.</translation>
    </message>
    <message id="vpn.error.nm.reason.other">
        <source>The VPN connection failed or was lost.</source>
        <translation>The VPN connection failed or was lost.</translation>
    </message>
    <message id="vpn.error.configuration.invalid">
        <source>The VPN configuration is missing or cannot be read.</source>
        <translation>The VPN configuration is missing or cannot be read.</translation>
    </message>
    <message id="vpn.error.configuration.disabled">
        <source>The VPN configuration is disabled.</source>
        <translation>The VPN configuration is disabled.</translation>
    </message>
    <message id="vpn.error.configuration.write">
        <source>The VPN configuration could not be saved: %1</source>
        <translation>The VPN configuration could not be saved: %1</translation>
    </message>
    <message id="sysext.error.not.found">
        <source>The tunnel provider %1 is not available on this system</source>
        <translation>The tunnel provider %1 is not available on this system</translation>
    </message>
    <message id="sysext.error.canceled">
        <source>The activation request was canceled</source>
        <translation>The activation request was canceled</translation>
    </message>
    <message id="vpn.error.configuration.read">
        <source>The VPN configuration could not be read.</source>
        <translation>The VPN configuration could not be read.</translation>
    </message>
    <message id="tray.open">
        <source>Open Korvalent VPN</source>
        <translation>Open Korvalent VPN</translation>
    </message>
    <message id="tray.close">
        <source>Close the window</source>
        <translation>Close the window</translation>
    </message>
    <message id="tray.connect">
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message id="tray.disconnect">
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message id="tray.quit">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message id="codeCopied">
        <source>Code copied</source>
        <translation>Code copied</translation>
    </message>
    <message id="google.signin.page.title">
        <source>Korvalent VPN</source>
        <translation>Korvalent VPN</translation>
    </message>
    <message id="google.signin.page.done">
        <source>Google has answered the sign-in. You can close this tab and return to Korvalent VPN.</source>
        <translation>Google has answered the sign-in. You can close this tab and return to Korvalent VPN.</translation>
    </message>
    <message id="google.signin.page.failed">
        <source>Google sign-in did not complete. You can close this tab and return to Korvalent VPN.</source>
        <translation>Google sign-in did not complete. You can close this tab and return to Korvalent VPN.</translation>
    </message>
    <message id="google.signin.openByHand">
        <source>No browser could be opened. To sign in with Google, open this address in any browser:</source>
        <translation>No browser could be opened. To sign in with Google, open this address in any browser:</translation>
    </message>
    <message id="google.signin.browserDidNotOpen">
        <source>Browser did not open? Copy the address</source>
        <translation>Browser did not open? Copy the address</translation>
    </message>
    <message id="google.signin.copyAddress">
        <source>Copy address</source>
        <translation>Copy address</translation>
    </message>
    <message id="google.signin.addressCopied">
        <source>Address copied</source>
        <translation>Address copied</translation>
    </message>
    <message id="killSwitch.block.holding">
        <source>The kill switch blocks all traffic outside the VPN. Tap to lift the block.</source>
        <translation>The kill switch blocks all traffic outside the VPN. Tap to lift the block.</translation>
    </message>
    <message id="vpn.killswitch.blocks">
        <source>The kill switch blocks all traffic outside the VPN, so the service cannot be reached to connect. Lift the block (tray menu or home screen) or turn the kill switch off, then connect again.</source>
        <translation>The kill switch blocks all traffic outside the VPN, so the service cannot be reached to connect. Lift the block (tray menu or home screen) or turn the kill switch off, then connect again.</translation>
    </message>
    <message id="vpn.error.resume.nothing">
        <source>No VPN connection of an earlier start is kept to bring back.</source>
        <translation>No VPN connection of an earlier start is kept to bring back.</translation>
    </message>
    <message id="tray.killswitch.lift">
        <source>Lift the kill switch block</source>
        <translation>Lift the kill switch block</translation>
    </message>
    <message id="tray.killswitch.holding">
        <source>The kill switch blocks all traffic outside the VPN.</source>
        <translation>The kill switch blocks all traffic outside the VPN.</translation>
    </message>
</context>
</TS>
