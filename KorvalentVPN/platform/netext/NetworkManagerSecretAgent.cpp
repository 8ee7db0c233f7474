// libnm first: GLib's headers use names that Qt's keywords would shadow. Its error header
// lacks the C linkage block the others have.
#include <glib.h>
extern "C" {
#include <nm-errors.h>
}
#include <NetworkManager.h>
#include <nm-secret-agent-old.h>

#include "platform/netext/NetworkManagerSecretAgent.h"

#include "platform/ConsoleLog.h"

extern "C" {
// GObject subclass layout: the parent struct must be the first member, so a pointer to
// KorvalentSecretAgent is also a valid NMSecretAgentOld pointer and its class struct a valid
// NMSecretAgentOldClass.
typedef struct {
    NMSecretAgentOld parent;
} KorvalentSecretAgent;
typedef struct {
    NMSecretAgentOldClass parent;
} KorvalentSecretAgentClass;
}

// Generates korvalent_secret_agent_get_type(), which runs the class_init below once and the
// instance init for each object created.
G_DEFINE_TYPE(KorvalentSecretAgent, korvalent_secret_agent, NM_TYPE_SECRET_AGENT_OLD)

namespace {
// The constructor stores the owning NetworkManagerSecretAgent under this key, and the destructor
// clears it, so a request arriving after teardown finds no owner.
const char ownerKey[] = "korvalent-agent";

void agentGetSecrets(NMSecretAgentOld* agent, NMConnection* connection, const char*, const char* settingName,
                     const char**, NMSecretAgentGetSecretsFlags flags, NMSecretAgentOldGetSecretsFunc callback,
                     gpointer userData)
{
    auto* owner = static_cast<NetworkManagerSecretAgent*>(g_object_get_data(G_OBJECT(agent), ownerKey));
    const char* uuid = nm_connection_get_uuid(connection);
    NMSettingVpn* vpn = nm_connection_get_setting_vpn(connection);
    std::optional<QMap<QString, QString>> secrets;
    // Only the VPN setting of a profile that has a UUID and a VPN setting is answered; any other
    // setting name, or a missing owner, gives the "no secrets" error below.
    if (owner && uuid && vpn && qstrcmp(settingName, NM_SETTING_VPN_SETTING_NAME) == 0) {
        NetworkManagerSecretAgent::Request request;
        request.uuid = QString::fromUtf8(uuid);
        request.serviceType = QString::fromUtf8(nm_setting_vpn_get_service_type(vpn));
        // The unary plus turns the captureless lambda into the plain function pointer the C API
        // takes; the last argument is the map each data item is copied into.
        nm_setting_vpn_foreach_data_item(
            vpn,
            +[](const char* key, const char* value, gpointer items) {
                static_cast<QMap<QString, QString>*>(items)->insert(QString::fromUtf8(key), QString::fromUtf8(value));
            },
            &request.data);
        request.requestNew = flags & NM_SECRET_AGENT_GET_SECRETS_FLAG_REQUEST_NEW;
        secrets = owner->secretsFor(request);
    }
    // An answer of nullopt also lands here, whereas an empty map is sent as an empty secrets
    // dictionary.
    if (!secrets) {
        GError* error = g_error_new_literal(NM_SECRET_AGENT_ERROR, NM_SECRET_AGENT_ERROR_NO_SECRETS,
                                            "no secrets for this connection");
        callback(agent, connection, nullptr, error, userData);
        g_error_free(error);
        return;
    }
    // Builds the nested reply {setting name: {NM_SETTING_VPN_SECRETS: a{ss} of the secrets}},
    // inner builder first, since each one is ended before it is added to the next.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("a{ss}"));
    for (auto it = secrets->cbegin(); it != secrets->cend(); ++it)
        g_variant_builder_add(&items, "{ss}", it.key().toUtf8().constData(), it.value().toUtf8().constData());
    GVariantBuilder setting;
    g_variant_builder_init(&setting, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&setting, "{sv}", NM_SETTING_VPN_SECRETS, g_variant_builder_end(&items));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    // "@a{sv}" inserts the ended dictionary as it stands rather than wrapping it in a variant.
    g_variant_builder_add(&all, "{s@a{sv}}", NM_SETTING_VPN_SETTING_NAME, g_variant_builder_end(&setting));
    // Takes ownership of the floating result, so the unref after the callback releases it.
    GVariant* answer = g_variant_ref_sink(g_variant_builder_end(&all));
    callback(agent, connection, answer, nullptr, userData);
    g_variant_unref(answer);
}

// No request is ever left pending: agentGetSecrets calls its callback before it returns, so there
// is nothing to cancel.
void agentCancel(NMSecretAgentOld*, const char*, const char*) {}

// Nothing is kept: the password lives in the secret store or in the start options.
void agentSave(NMSecretAgentOld* agent, NMConnection* connection, const char*, NMSecretAgentOldSaveSecretsFunc callback,
               gpointer userData)
{
    callback(agent, connection, nullptr, userData);
}

void agentDelete(NMSecretAgentOld* agent, NMConnection* connection, const char*,
                 NMSecretAgentOldDeleteSecretsFunc callback, gpointer userData)
{
    callback(agent, connection, nullptr, userData);
}
} // namespace

static void korvalent_secret_agent_init(KorvalentSecretAgent*) {}

static void korvalent_secret_agent_class_init(KorvalentSecretAgentClass* klass)
{
    // This cast is valid because the parent class struct is the first member.
    auto* agentClass = reinterpret_cast<NMSecretAgentOldClass*>(klass);
    agentClass->get_secrets = agentGetSecrets;
    agentClass->cancel_get_secrets = agentCancel;
    agentClass->save_secrets = agentSave;
    agentClass->delete_secrets = agentDelete;
}

// With auto-register set, the agent registers during initialisation; on failure g_initable_new
// returns null and fills error.
NetworkManagerSecretAgent::NetworkManagerSecretAgent(Answer answer)
    : m_answer(std::move(answer))
{
    GError* error = nullptr;
    m_agent = G_OBJECT(g_initable_new(korvalent_secret_agent_get_type(), nullptr, &error,
                                      NM_SECRET_AGENT_OLD_IDENTIFIER, "com.quilmex.Korvalent.vpn",
                                      NM_SECRET_AGENT_OLD_AUTO_REGISTER, TRUE, nullptr));
    if (m_agent) {
        g_object_set_data(m_agent, ownerKey, this);
    } else {
        ConsoleLog::print(QStringLiteral("VPN secret agent not registered: %1")
                              .arg(QString::fromUtf8(error ? error->message : "unknown error")));
        g_clear_error(&error);
    }
}

NetworkManagerSecretAgent::~NetworkManagerSecretAgent()
{
    if (m_agent) {
        // Cleared before the agent is destroyed, so a callback during teardown sees no owner and
        // refuses.
        g_object_set_data(m_agent, ownerKey, nullptr);
        nm_secret_agent_old_destroy(NM_SECRET_AGENT_OLD(m_agent));
        g_object_unref(m_agent);
    }
}

// With no answer function, every request is refused.
std::optional<QMap<QString, QString>> NetworkManagerSecretAgent::secretsFor(const Request& request) const
{
    return m_answer ? m_answer(request) : std::nullopt;
}
