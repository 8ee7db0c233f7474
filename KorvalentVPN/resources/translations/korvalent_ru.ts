<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="vpn.server.not.found">
        <source>Couldn't connect to the server. Please try again or choose another location.</source>
        <translation>Не удалось подключиться к серверу. Попробуйте ещё раз или выберите другую локацию.</translation>
    </message>
    <message id="choose.server">
        <source>Choose a location</source>
        <translation>Выберите локацию</translation>
    </message>
    <message id="vpn.configuration.success">
        <source>VPN configurations removed</source>
        <translation>Настройки VPN удалены</translation>
    </message>
    <message id="success">
        <source>Your account has been deleted</source>
        <translation>Ваш аккаунт удалён</translation>
    </message>
    <message id="fail">
        <source>Couldn't delete the account. Please try again later.</source>
        <translation>Не удалось удалить аккаунт. Попробуйте позже.</translation>
    </message>
    <message id="eraseAcc">
        <source>Your other devices have been signed out</source>
        <translation>Другие устройства отключены от аккаунта</translation>
    </message>
    <message id="error">
        <source>Couldn't sign out your other devices. Please try again later.</source>
        <translation>Не удалось отключить другие устройства. Попробуйте позже.</translation>
    </message>
    <message id="emailValidation">
        <source>Please enter a valid email address</source>
        <translation>Введите корректный адрес электронной почты</translation>
    </message>
    <message id="signin.failed">
        <source>Couldn't sign in. Please check your details and try again.</source>
        <translation>Не удалось войти. Проверьте данные и попробуйте ещё раз.</translation>
    </message>
    <message id="KB">
        <source>KB</source>
        <translation>КБ</translation>
    </message>
    <message id="MB">
        <source>MB</source>
        <translation>МБ</translation>
    </message>
    <message id="GB">
        <source>GB</source>
        <translation>ГБ</translation>
    </message>
    <message id="MS">
        <source>ms</source>
        <translation>мс</translation>
    </message>
    <message id="tab.home">
        <source>Home</source>
        <translation>Главная</translation>
    </message>
    <message id="tab.assistant">
        <source>Support</source>
        <translation>Поддержка</translation>
    </message>
    <message id="tab.profile">
        <source>Profile</source>
        <translation>Профиль</translation>
    </message>
    <message id="splash1">
        <source>Your privacy comes first</source>
        <translation>Ваша приватность — прежде всего</translation>
    </message>
    <message id="splash2">
        <source>Opening up the whole internet for you</source>
        <translation>Открываем для вас весь интернет</translation>
    </message>
    <message id="splash3">
        <source>One click to a secure connection</source>
        <translation>Один клик — и соединение защищено</translation>
    </message>
    <message id="splash4">
        <source>Public Wi-Fi, private traffic</source>
        <translation>Публичный Wi-Fi, приватный трафик</translation>
    </message>
    <message id="splash5">
        <source>Servers around the world, a click away</source>
        <translation>Серверы по всему миру в один клик</translation>
    </message>
    <message id="splash6">
        <source>Your data stays yours</source>
        <translation>Ваши данные остаются вашими</translation>
    </message>
    <message id="splash7">
        <source>Finding the fastest server for you</source>
        <translation>Подбираем для вас самый быстрый сервер</translation>
    </message>
    <message id="splash8">
        <source>Browse freely, stay private</source>
        <translation>Свободный интернет без компромиссов</translation>
    </message>
    <message id="splash9">
        <source>Strong encryption for every connection</source>
        <translation>Надёжное шифрование каждого соединения</translation>
    </message>
    <message id="splash10">
        <source>Kill switch keeps you covered if the connection drops</source>
        <translation>Kill switch защитит, если соединение прервётся</translation>
    </message>
    <message id="splash11">
        <source>Stealth mode makes your VPN harder to spot</source>
        <translation>Режим Stealth помогает скрыть использование VPN</translation>
    </message>
    <message id="splash12">
        <source>Our support team is one message away</source>
        <translation>Поддержка всегда на связи</translation>
    </message>
    <message id="splash13">
        <source>Invite friends and earn points</source>
        <translation>Приглашайте друзей и получайте баллы</translation>
    </message>
    <message id="splash14">
        <source>Almost ready…</source>
        <translation>Почти готово…</translation>
    </message>
    <message id="CONNECTING">
        <source>Connecting…</source>
        <translation>Подключение…</translation>
    </message>
    <message id="CONNECTED">
        <source>Connected</source>
        <translation>Подключено</translation>
    </message>
    <message id="DISCONNECTING">
        <source>Disconnecting…</source>
        <translation>Отключение…</translation>
    </message>
    <message id="DISCONNECTED">
        <source>Not connected</source>
        <translation>Не подключено</translation>
    </message>
    <message id="ping">
        <source>Ping</source>
        <translation>Пинг</translation>
    </message>
    <message id="download">
        <source>Downloaded</source>
        <translation>Загружено</translation>
    </message>
    <message id="reportProblem">
        <source>Report a problem</source>
        <translation>Сообщить о проблеме</translation>
    </message>
    <message id="servers">
        <source>Locations</source>
        <translation>Локации</translation>
    </message>
    <message id="country">
        <source>Country</source>
        <translation>Страна</translation>
    </message>
    <message id="weight">
        <source>Ping</source>
        <translation>Пинг</translation>
    </message>
    <message id="premium">
        <source>Premium</source>
        <translation>Премиум</translation>
    </message>
    <message id="optimal">
        <source>Optimal location</source>
        <translation>Оптимальная локация</translation>
    </message>
    <message id="optimal.desc">
        <source>The fastest server for you</source>
        <translation>Самый быстрый сервер для вас</translation>
    </message>
    <message id="assistant">
        <source>Support assistant</source>
        <translation>Ассистент поддержки</translation>
    </message>
    <message id="online">
        <source>online</source>
        <translation>в сети</translation>
    </message>
    <message id="assistantHelloMessage">
        <source>Hi! I'm the Korvalent support assistant. Ask me anything about the app or your connection, and I'll help you sort it out.</source>
        <translation>Здравствуйте! Я ассистент поддержки Korvalent. Задайте вопрос о приложении или подключении — я помогу разобраться.</translation>
    </message>
    <message id="typeMessage">
        <source>Type a message…</source>
        <translation>Напишите сообщение…</translation>
    </message>
    <message id="chat.connecting">
        <source>connecting…</source>
        <translation>подключение…</translation>
    </message>
    <message id="chat.signInNeeded">
        <source>Sign in to chat with support</source>
        <translation>Войдите, чтобы написать в поддержку</translation>
    </message>
    <message id="chat.notSent">
        <source>Not sent. Click to send again</source>
        <translation>Не отправлено. Нажмите, чтобы отправить снова</translation>
    </message>
    <message id="copy">
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message id="report">
        <source>Contact support</source>
        <translation>Написать в поддержку</translation>
    </message>
    <message id="reportBanner0Title">
        <source>Using a mobile hotspot?</source>
        <translation>Раздаёте интернет с телефона?</translation>
    </message>
    <message id="reportBanner0Description">
        <source>Some mobile carriers block VPN traffic shared over a hotspot. Try another network or another protocol in your profile.</source>
        <translation>Некоторые операторы блокируют VPN при раздаче интернета с телефона. Попробуйте другую сеть или другой протокол в профиле.</translation>
    </message>
    <message id="reportBanner1Title">
        <source>The connection is slow or drops</source>
        <translation>Соединение медленное или обрывается</translation>
    </message>
    <message id="reportBanner1Description">
        <source>Choose the optimal location or a country closer to you, and check that your internet works with the VPN turned off.</source>
        <translation>Выберите оптимальную локацию или страну поближе и проверьте, работает ли интернет с выключенным VPN.</translation>
    </message>
    <message id="reportBanner2Title">
        <source>Websites or apps don't open</source>
        <translation>Не открываются сайты или приложения</translation>
    </message>
    <message id="reportBanner2Description">
        <source>Disconnect and connect again. If that doesn't help, switch the protocol in your profile.</source>
        <translation>Отключитесь и подключитесь снова. Если не помогло, смените протокол в профиле.</translation>
    </message>
    <message id="reportBanner4Title">
        <source>Public Wi-Fi</source>
        <translation>Общественный Wi-Fi</translation>
    </message>
    <message id="reportBanner4Description">
        <source>Networks in cafés, hotels and airports often ask you to sign in on their page first. Turn the VPN off, sign in to the network, then connect again.</source>
        <translation>В кафе, отелях и аэропортах сеть часто требует сначала войти на её странице. Выключите VPN, войдите в сеть и подключитесь снова.</translation>
    </message>
    <message id="reportBanner3Title">
        <source>Still not working?</source>
        <translation>Всё ещё не работает?</translation>
    </message>
    <message id="reportBanner3Description">
        <source>Write to us and we'll help. Tell us which location and protocol you use and what exactly goes wrong.</source>
        <translation>Напишите нам — мы поможем. Укажите локацию и протокол, которые вы используете, и что именно не работает.</translation>
    </message>
    <message id="kNewVersionAppMessage">
        <source>A new version of %1$@ is out: %2$@.%3$@ Download it from </source>
        <translation>Вышла новая версия %1$@: %2$@.%3$@ Скачайте её с </translation>
    </message>
    <message id="AppStore.">
        <source>our website.</source>
        <translation>нашего сайта.</translation>
    </message>
    <message id="kNewVersionAppUpdateNow">
        <source> Please update to keep using the service.</source>
        <translation> Обновите приложение, чтобы продолжить пользоваться сервисом.</translation>
    </message>
    <message id="Update">
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message id="profile">
        <source>Profile</source>
        <translation>Профиль</translation>
    </message>
    <message id="referal">
        <source>Invite friends</source>
        <translation>Пригласить друзей</translation>
    </message>
    <message id="unlink">
        <source>Sign out other devices</source>
        <translation>Отключить другие устройства</translation>
    </message>
    <message id="logout">
        <source>Log out</source>
        <translation>Выйти</translation>
    </message>
    <message id="deleteAccount">
        <source>Delete account</source>
        <translation>Удалить аккаунт</translation>
    </message>
    <message id="dataWarning">
        <source>All your account data will be deleted permanently. This can't be undone.</source>
        <translation>Все данные аккаунта будут удалены навсегда. Это действие нельзя отменить.</translation>
    </message>
    <message id="continue">
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="account.unreachable">
        <source>The service cannot be reached. Trying again…</source>
        <translation>Сервис недоступен. Пробуем снова…</translation>
    </message>
    <message id="loading">
        <source>Loading…</source>
        <translation>Загрузка…</translation>
    </message>
    <message id="appVersion">
        <source>Version %@</source>
        <translation>Версия %@</translation>
    </message>
    <message id="googleSignIn">
        <source>Sign in with Google</source>
        <translation>Войти через Google</translation>
    </message>
    <message id="emailSignIn">
        <source>Sign in with email</source>
        <translation>Войти по почте</translation>
    </message>
    <message id="qrAuthInfo1">
        <source>Sign in with a QR code</source>
        <translation>Вход по QR-коду</translation>
    </message>
    <message id="qrAuthInfo2">
        <source>Open Korvalent VPN on a device where you are already signed in</source>
        <translation>Откройте Korvalent VPN на устройстве, где вы уже вошли в аккаунт</translation>
    </message>
    <message id="qrAuthInfo3">
        <source>and scan this code to confirm</source>
        <translation>и отсканируйте этот код для подтверждения</translation>
    </message>
    <message id="choose.encryption.protocol">
        <source>Protocol</source>
        <translation>Протокол</translation>
    </message>
    <message id="select.encryption.protocol">
        <source>Choose a protocol</source>
        <translation>Выберите протокол</translation>
    </message>
    <message id="change.encryption.protocol.warning">
        <source>If the connection is unstable or doesn't start, try another protocol. Changing the protocol disconnects the VPN.</source>
        <translation>Если соединение нестабильно или не устанавливается, попробуйте другой протокол. При смене протокола VPN отключится.</translation>
    </message>
    <message id="Remove configuration">
        <source>Remove VPN configuration</source>
        <translation>Удалить настройки VPN</translation>
    </message>
    <message id="emailInfo">
        <source>Enter your email and we'll send you a one-time sign-in code.</source>
        <translation>Введите адрес почты — мы отправим на него одноразовый код для входа.</translation>
    </message>
    <message id="examplemail">
        <source>example@mail.com</source>
        <translation>example@mail.ru</translation>
    </message>
    <message id="codeInfo">
        <source>Enter the code from the email we've just sent you.</source>
        <translation>Введите код из письма, которое мы только что вам отправили.</translation>
    </message>
    <message id="code">
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message id="back">
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message id="Back">
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message id="pointsPerReferral">
        <source>Points per friend</source>
        <translation>Баллов за друга</translation>
    </message>
    <message id="%lld">
        <source>%@</source>
        <translation>%@</translation>
    </message>
    <message id="myCode">
        <source>My code</source>
        <translation>Мой код</translation>
    </message>
    <message id="discountDescription">
        <source>Share your code with a friend: when they sign up with it, you both get points (%1$@ for your friend, %2$@ for you).</source>
        <translation>Поделитесь кодом с другом: когда он зарегистрируется по нему, вы оба получите баллы (друг — %1$@, вы — %2$@).</translation>
    </message>
    <message id="bonusBalance">
        <source>Bonus balance</source>
        <translation>Бонусный баланс</translation>
    </message>
    <message id="points">
        <source>Points: %@</source>
        <translation>Баллов: %@</translation>
    </message>
    <message id="withdrawRequest">
        <source>Request a payout</source>
        <translation>Запросить вывод</translation>
    </message>
    <message id="withdrawHistory">
        <source>Payout history</source>
        <translation>История выводов</translation>
    </message>
    <message id="vpn.error.service.unavailable">
        <source>No VPN service is available on this system</source>
        <translation>В этой системе нет службы VPN</translation>
    </message>
    <message id="vpn.error.service.missing">
        <source>No VPN service is available on this system: %1 is not running. Install and start NetworkManager to connect.</source>
        <translation>В этой системе нет службы VPN: %1 не запущен. Установите и запустите NetworkManager, чтобы подключиться.</translation>
    </message>
    <message id="vpn.error.service.module">
        <source>No VPN service is available: the NetworkManager support of this program cannot be loaded (%1). Reinstall the program, or install NetworkManager's library (libnm).</source>
        <translation>Служба VPN недоступна: поддержку NetworkManager в этой программе не удалось загрузить (%1). Переустановите программу или установите библиотеку NetworkManager (libnm).</translation>
    </message>
    <message id="vpn.error.nm.not.running">
        <source>NetworkManager is not running, so no VPN can be started. Install and start NetworkManager to connect.</source>
        <translation>NetworkManager не запущен, поэтому VPN не может быть включён. Установите и запустите NetworkManager, чтобы подключиться.</translation>
    </message>
    <message id="vpn.killswitch.failed">
        <source>The kill switch could not block traffic outside the VPN: %1</source>
        <translation>Kill switch не смог заблокировать трафик в обход VPN: %1</translation>
    </message>
    <message id="vpn.killswitch.leftover">
        <source>The kill switch of an earlier session still blocks all traffic outside the VPN. Connect, or lift the block from the tray menu or the home screen.</source>
        <translation>Kill switch прошлого сеанса всё ещё блокирует весь трафик в обход VPN. Подключитесь или снимите блокировку в меню в трее или на главном экране.</translation>
    </message>
    <message id="vpn.error.nm.plugin">
        <source>NetworkManager's %1 plugin is missing. Install the package "%2" to connect.</source>
        <translation>Нет модуля %1 для NetworkManager. Установите пакет «%2», чтобы подключиться.</translation>
    </message>
    <message id="vpn.error.stillpass.unavailable">
        <source>Gamma (StillPass) is not available on Linux. Choose Delta (OpenVPN) or Alpha (IKEv2) in the profile to connect.</source>
        <translation>Gamma (StillPass) недоступен в Linux. Выберите Delta (OpenVPN) или Alpha (IKEv2) в профиле, чтобы подключиться.</translation>
    </message>
    <message id="stealth.stillpass.only">
        <source>Stealth works with Gamma (StillPass) only, which has no tunnel on Linux.</source>
        <translation>Stealth работает только с Gamma (StillPass), у которого нет туннеля в Linux.</translation>
    </message>
    <message id="vpn.error.openvpn.profile.missing">
        <source>The server sent no OpenVPN profile.</source>
        <translation>Сервер не прислал профиль OpenVPN.</translation>
    </message>
    <message id="vpn.error.openvpn.profile.refused">
        <source>The server's OpenVPN profile was refused: "%1" is not allowed.</source>
        <translation>Профиль OpenVPN от сервера отклонён: «%1» не допускается.</translation>
    </message>
    <message id="vpn.error.openvpn.files">
        <source>The OpenVPN certificates could not be saved.</source>
        <translation>Не удалось сохранить сертификаты OpenVPN.</translation>
    </message>
    <message id="vpn.error.nm.password">
        <source>The VPN password could not be read from the keyring.</source>
        <translation>Не удалось прочитать пароль VPN из связки ключей.</translation>
    </message>
    <message id="vpn.error.nm.activation">
        <source>NetworkManager could not start the VPN: %1</source>
        <translation>NetworkManager не смог включить VPN: %1</translation>
    </message>
    <message id="vpn.error.nm.profile">
        <source>NetworkManager did not take the VPN profile: %1</source>
        <translation>NetworkManager не принял профиль VPN: %1</translation>
    </message>
    <message id="vpn.error.nm.reason.secrets">
        <source>The VPN could not get its user name and password.</source>
        <translation>VPN не получил имя пользователя и пароль.</translation>
    </message>
    <message id="vpn.error.nm.reason.login">
        <source>The VPN server refused the user name or password.</source>
        <translation>Сервер VPN отклонил имя пользователя или пароль.</translation>
    </message>
    <message id="vpn.error.nm.reason.login.ikev2">
        <source>The VPN server refused the user name or password, or its certificate is not valid for this server.</source>
        <translation>Сервер VPN отклонил имя пользователя или пароль, или его сертификат не подходит для этого сервера.</translation>
    </message>
    <message id="vpn.error.nm.reason.timeout">
        <source>The VPN server did not answer in time.</source>
        <translation>Сервер VPN не ответил вовремя.</translation>
    </message>
    <message id="vpn.error.nm.reason.service">
        <source>NetworkManager's VPN plugin stopped or could not start.</source>
        <translation>Модуль VPN для NetworkManager остановился или не смог запуститься.</translation>
    </message>
    <message id="vpn.error.nm.reason.removed">
        <source>The VPN profile was removed in NetworkManager.</source>
        <translation>Профиль VPN был удалён в NetworkManager.</translation>
    </message>
    <message id="vpn.error.nm.reason.other">
        <source>The VPN connection failed or was lost.</source>
        <translation>VPN-подключение не удалось или было потеряно.</translation>
    </message>
    <message id="vpn.error.configuration.invalid">
        <source>The VPN configuration is missing or cannot be read.</source>
        <translation>Настройка VPN отсутствует или не читается.</translation>
    </message>
    <message id="vpn.error.configuration.disabled">
        <source>The VPN configuration is disabled.</source>
        <translation>Настройка VPN отключена.</translation>
    </message>
    <message id="vpn.error.configuration.write">
        <source>The VPN configuration could not be saved: %1</source>
        <translation>Не удалось сохранить настройку VPN: %1</translation>
    </message>
    <message id="sysext.error.not.found">
        <source>The tunnel provider %1 is not available on this system</source>
        <translation>Модуль туннеля %1 недоступен в этой системе</translation>
    </message>
    <message id="sysext.error.canceled">
        <source>The activation request was canceled</source>
        <translation>Запрос на активацию отменён</translation>
    </message>
    <message id="vpn.error.configuration.read">
        <source>The VPN configuration could not be read.</source>
        <translation>Не удалось прочитать настройку VPN.</translation>
    </message>
    <message id="tray.open">
        <source>Open Korvalent VPN</source>
        <translation>Открыть Korvalent VPN</translation>
    </message>
    <message id="tray.close">
        <source>Close the window</source>
        <translation>Закрыть окно</translation>
    </message>
    <message id="tray.connect">
        <source>Connect</source>
        <translation>Подключиться</translation>
    </message>
    <message id="tray.disconnect">
        <source>Disconnect</source>
        <translation>Отключиться</translation>
    </message>
    <message id="tray.quit">
        <source>Quit</source>
        <translation>Выйти</translation>
    </message>
    <message id="codeCopied">
        <source>Code copied</source>
        <translation>Код скопирован</translation>
    </message>
    <message id="google.signin.page.title">
        <source>Korvalent VPN</source>
        <translation>Korvalent VPN</translation>
    </message>
    <message id="google.signin.page.done">
        <source>Google has answered the sign-in. You can close this tab and return to Korvalent VPN.</source>
        <translation>Google ответил на запрос входа. Закройте эту вкладку и вернитесь в Korvalent VPN.</translation>
    </message>
    <message id="google.signin.page.failed">
        <source>Google sign-in did not complete. You can close this tab and return to Korvalent VPN.</source>
        <translation>Вход через Google не выполнен. Закройте эту вкладку и вернитесь в Korvalent VPN.</translation>
    </message>
    <message id="google.signin.openByHand">
        <source>No browser could be opened. To sign in with Google, open this address in any browser:</source>
        <translation>Браузер не открылся. Чтобы войти через Google, откройте этот адрес в любом браузере:</translation>
    </message>
    <message id="google.signin.browserDidNotOpen">
        <source>Browser did not open? Copy the address</source>
        <translation>Браузер не открылся? Скопируйте адрес</translation>
    </message>
    <message id="google.signin.copyAddress">
        <source>Copy address</source>
        <translation>Копировать адрес</translation>
    </message>
    <message id="google.signin.addressCopied">
        <source>Address copied</source>
        <translation>Адрес скопирован</translation>
    </message>
    <message id="killSwitch.block.holding">
        <source>The kill switch blocks all traffic outside the VPN. Tap to lift the block.</source>
        <translation>Kill switch блокирует весь трафик в обход VPN. Нажмите, чтобы снять блокировку.</translation>
    </message>
    <message id="vpn.killswitch.blocks">
        <source>The kill switch blocks all traffic outside the VPN, so the service cannot be reached to connect. Lift the block (tray menu or home screen) or turn the kill switch off, then connect again.</source>
        <translation>Kill switch блокирует весь трафик в обход VPN, поэтому сервис недоступен для подключения. Снимите блокировку (меню в трее или главный экран) или выключите kill switch и подключитесь снова.</translation>
    </message>
    <message id="vpn.error.resume.nothing">
        <source>No VPN connection of an earlier start is kept to bring back.</source>
        <translation>Нет сохранённого VPN-подключения прошлого запуска, которое можно восстановить.</translation>
    </message>
    <message id="tray.killswitch.lift">
        <source>Lift the kill switch block</source>
        <translation>Снять блокировку kill switch</translation>
    </message>
    <message id="tray.killswitch.holding">
        <source>The kill switch blocks all traffic outside the VPN.</source>
        <translation>Kill switch блокирует весь трафик в обход VPN.</translation>
    </message>
</context>
</TS>
