'''NetworkManager with VPN connections and secret agents, for the tunnel backend's tests.

dbusmock's networkmanager template plus what a VPN client of NetworkManager uses and that
template lacks: the VPN.Connection interface of active VPN connections (VpnState and its
signal), Update2 of connection profiles and updates that replace a profile whole, activation and deactivation of a VPN or of a profile
named by its interface (loopback), neither of which is given a device, and the AgentManager. Tests drive it through these org.freedesktop.DBus.Mock methods:

  SetVpnState(path, active_state, vpn_state, reason)  moves an active VPN connection; a
                                                       deactivated one is removed
  SetRefuseActivation(bool)                            ActivateConnection answers PermissionDenied
  RequestSecrets(connection_path, flags)               asks the registered agents for "vpn"
  RequestSecretsChanged(connection_path, flags, changes)   the same for the profile with some
                                                       "vpn" data items (or "service-type") changed
  SecretsReply() -> (s, a{ss})                         "ok" or "error:<name>", and the secrets
  AgentCount() -> u                                    agents registered
  AddLoopbackDevice() -> o                             a loopback device "lo": a profile activated by
                                                       that interface name gets it as its device
  SetRefuseReapply(bool)                               the devices' Reapply fails
  ReapplyCount() -> u                                  Reapply calls on the devices so far
  ActivationCount(uuid) -> u                           ActivateConnection calls for a profile so far

and the DNS manager object (Mode "default", RcManager "symlink" at first), whose properties
tests change with dbusmock's own UpdateProperties on that object.
'''

import dbus

import dbusmock
from dbusmock import MOCK_IFACE
from dbusmock.templates import networkmanager as base
from dbusmock.templates.networkmanager import MANAGER_OBJ, MANAGER_IFACE, CSETTINGS_IFACE, ACTIVE_CONNECTION_IFACE
# Everything of the base template, its mock methods included (dbusmock exports the methods
# of the template module it loads); what follows replaces or adds.
from dbusmock.templates.networkmanager import *  # noqa: F401,F403

VPN_IFACE = 'org.freedesktop.NetworkManager.VPN.Connection'
AGENT_MANAGER_OBJ = '/org/freedesktop/NetworkManager/AgentManager'
AGENT_MANAGER_IFACE = 'org.freedesktop.NetworkManager.AgentManager'
AGENT_OBJ = '/org/freedesktop/NetworkManager/SecretAgent'
DNS_MANAGER_OBJ = '/org/freedesktop/NetworkManager/DnsManager'
DNS_MANAGER_IFACE = 'org.freedesktop.NetworkManager.DnsManager'
AGENT_IFACE = 'org.freedesktop.NetworkManager.SecretAgent'

STATE = {'agents': {}, 'refuse': False, 'reply': ('none', {}), 'next': 0, 'ours': set(),
         'devices': {}, 'refuse_reapply': False, 'reapplies': 0, 'activations': {}}


def load(mock, parameters):
    parameters = dict(parameters)
    parameters.setdefault('Version', '1.42.4')
    base.load(mock, parameters)
    manager = dbusmock.get_object(MANAGER_OBJ)
    manager.activate_connection = activate_connection
    manager.deactivate_connection = deactivate_connection
    mock.AddObject(AGENT_MANAGER_OBJ, AGENT_MANAGER_IFACE, {}, [])
    mock.object_manager_emit_added(AGENT_MANAGER_OBJ)
    mock.AddObject(DNS_MANAGER_OBJ, DNS_MANAGER_IFACE, {
        'Mode': 'default', 'RcManager': 'symlink', 'Configuration': dbus.Array([], signature='a{sv}'),
    }, [])
    mock.object_manager_emit_added(DNS_MANAGER_OBJ)


def _is_vpn(connection_path):
    settings = dbusmock.get_object(connection_path).settings
    return str(settings['connection']['type']) == 'vpn'


def activate_connection(self, conn, dev, ap):
    vpn = _is_vpn(conn)
    if not vpn and str(dev) != '/':
        return base.activate_connection(self, conn, dev, ap)
    if STATE['refuse']:
        raise dbus.exceptions.DBusException('Not authorized to control networking.',
                                            name='org.freedesktop.NetworkManager.PermissionDenied')
    settings = dbusmock.get_object(conn).settings
    uuid = str(settings['connection']['uuid'])
    STATE['activations'][uuid] = STATE['activations'].get(uuid, 0) + 1
    device = STATE['devices'].get(str(settings['connection'].get('interface-name', '')))
    STATE['next'] += 1
    path = '/org/freedesktop/NetworkManager/ActiveConnection/vpn%d' % STATE['next']
    # A profile activated again replaces its earlier activation, as NetworkManager does.
    manager = dbusmock.get_object(MANAGER_OBJ)
    for old in list(manager.Get(MANAGER_IFACE, 'ActiveConnections')):
        if str(dbusmock.get_object(old).Get(ACTIVE_CONNECTION_IFACE, 'Connection')) == str(conn):
            _set_state(old, 4, 7 if vpn else 0, 2)
    self.AddObject(path, ACTIVE_CONNECTION_IFACE, {
        'Devices': dbus.Array([dbus.ObjectPath(device)] if device and not vpn else [], signature='o'),
        'Default': False, 'Default6': False, 'Type': settings['connection']['type'], 'Vpn': vpn,
        'Connection': dbus.ObjectPath(conn), 'Master': dbus.ObjectPath('/'),
        'SpecificObject': dbus.ObjectPath('/'), 'Uuid': settings['connection']['uuid'],
        'Id': settings['connection']['id'], 'State': dbus.UInt32(1 if vpn else 2), 'StateFlags': dbus.UInt32(0),
        'Ip4Config': dbus.ObjectPath('/'), 'Ip6Config': dbus.ObjectPath('/'),
        'Dhcp4Config': dbus.ObjectPath('/'), 'Dhcp6Config': dbus.ObjectPath('/'),
    }, [])
    if vpn:
        dbusmock.get_object(path).AddProperties(VPN_IFACE, {'VpnState': dbus.UInt32(1), 'Banner': ''})
    STATE['ours'].add(path)
    self.object_manager_emit_added(path)
    active = manager.Get(MANAGER_IFACE, 'ActiveConnections')
    active.append(dbus.ObjectPath(path))
    manager.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', active)
    return dbus.ObjectPath(path)


def _set_state(path, active_state, vpn_state, reason):
    obj = dbusmock.get_object(path)
    vpn = bool(obj.Get(ACTIVE_CONNECTION_IFACE, 'Vpn'))
    # The signal with the reason first, as a client reads the reason when the state changes.
    if vpn:
        obj.EmitSignal(VPN_IFACE, 'VpnStateChanged', 'uu', [dbus.UInt32(vpn_state), dbus.UInt32(reason)])
    obj.EmitSignal(ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu', [dbus.UInt32(active_state), dbus.UInt32(reason)])
    if vpn:
        obj.UpdateProperties(VPN_IFACE, {'VpnState': dbus.UInt32(vpn_state)})
    obj.UpdateProperties(ACTIVE_CONNECTION_IFACE, {'State': dbus.UInt32(active_state)})
    if active_state == 4:
        STATE['ours'].discard(str(path))
        manager = dbusmock.get_object(MANAGER_OBJ)
        active = manager.Get(MANAGER_IFACE, 'ActiveConnections')
        if path in active:
            active.remove(dbus.ObjectPath(path))
            manager.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', active)
        manager.object_manager_emit_removed(path)
        manager.RemoveObject(path)


def deactivate_connection(self, active_conn_path):
    obj = dbusmock.get_object(active_conn_path)
    if str(active_conn_path) not in STATE['ours']:
        return base.deactivate_connection(self, active_conn_path)
    _set_state(active_conn_path, 3, 5, 2)
    _set_state(active_conn_path, 4, 7, 2)
    return None


@dbus.service.method(MOCK_IFACE, in_signature='suuu', out_signature='')
def SetVpnState(self, path, active_state, vpn_state, reason):
    _set_state(path, active_state, vpn_state, reason)


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetRefuseActivation(self, refuse):
    STATE['refuse'] = bool(refuse)


@dbus.service.method('org.freedesktop.NetworkManager.Settings',
                     in_signature='a{sa{sv}}', out_signature='o')
def SettingsAddConnection(self, connection_settings):
    path = base.SettingsAddConnection(self, connection_settings)
    # An update replaces the settings whole, as NetworkManager does (the base template merges).
    dbusmock.get_object(path).ConnectionUpdate = _connection_replace
    dbusmock.get_object(path).AddMethod(
        CSETTINGS_IFACE, 'Update2', 'a{sa{sv}}ua{sv}', 'a{sv}',
        'self.ConnectionUpdate(self, args[0]); ret = dbus.Dictionary({}, signature="sv")')
    return path


def _connection_replace(self, settings):
    self.settings = dbus.Dictionary({k: dbus.Dictionary(v, signature='sv') for k, v in settings.items()},
                                    signature='sa{sv}')
    self.EmitSignal(CSETTINGS_IFACE, 'Updated', '', [])


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='s', out_signature='', sender_keyword='sender')
def Register(self, identifier, sender=None):
    STATE['agents'][sender] = str(identifier)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='su', out_signature='', sender_keyword='sender')
def RegisterWithCapabilities(self, identifier, _capabilities, sender=None):
    STATE['agents'][sender] = str(identifier)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='', out_signature='', sender_keyword='sender')
def Unregister(self, sender=None):
    STATE['agents'].pop(sender, None)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def AgentCount(self):
    return dbus.UInt32(len(STATE['agents']))


@dbus.service.method(MOCK_IFACE, in_signature='su', out_signature='')
def RequestSecrets(self, connection_path, flags):
    _request_secrets(self, connection_path, flags, dbusmock.get_object(connection_path).settings)


@dbus.service.method(MOCK_IFACE, in_signature='sua{ss}', out_signature='')
def RequestSecretsChanged(self, connection_path, flags, changes):
    settings = dbus.Dictionary({k: dbus.Dictionary(v, signature='sv')
                                for k, v in dbusmock.get_object(connection_path).settings.items()}, signature='sa{sv}')
    vpn = settings['vpn']
    data = dbus.Dictionary(vpn.get('data', {}), signature='ss')
    for key, value in changes.items():
        if key == 'service-type':
            vpn['service-type'] = value
        else:
            data[key] = value
    vpn['data'] = data
    _request_secrets(self, connection_path, flags, settings)


def _request_secrets(self, connection_path, flags, settings):
    STATE['reply'] = ('pending', {})

    def ok(answer):
        secrets = answer.get('vpn', {}).get('secrets', {})
        STATE['reply'] = ('ok', {str(k): str(v) for k, v in secrets.items()})

    def failed(error):
        STATE['reply'] = ('error:' + str(error.get_dbus_name()), {})

    for sender in list(STATE['agents']):
        proxy = self.connection.get_object(sender, AGENT_OBJ, introspect=False)
        proxy.GetSecrets(dbus.Dictionary(settings, signature='sa{sv}'), dbus.ObjectPath(connection_path), 'vpn',
                         dbus.Array([], signature='s'), dbus.UInt32(flags), dbus_interface=AGENT_IFACE,
                         reply_handler=ok, error_handler=failed)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='sa{ss}')
def SecretsReply(self):
    status, secrets = STATE['reply']
    return status, dbus.Dictionary(secrets, signature='ss')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='o')
def AddLoopbackDevice(self):
    path = '/org/freedesktop/NetworkManager/Devices/lo'
    if 'lo' in STATE['devices']:
        return dbus.ObjectPath(path)
    # libnm makes a device object of the kind its interfaces name.
    self.AddObject(path, 'org.freedesktop.NetworkManager.Device.Generic',
                   {'HwAddress': '00:00:00:00:00:00', 'TypeDescription': 'loopback'}, [])
    dbusmock.get_object(path).AddProperties(base.DEVICE_IFACE, {
        'DeviceType': dbus.UInt32(32), 'State': dbus.UInt32(100), 'StateReason': (dbus.UInt32(100), dbus.UInt32(0)),
        'Interface': 'lo', 'IpInterface': 'lo', 'ActiveConnection': dbus.ObjectPath('/'),
        'AvailableConnections': dbus.Array([], signature='o'), 'AutoConnect': False, 'Managed': True,
        'Driver': 'dbusmock', 'Ip4Config': dbus.ObjectPath('/'), 'Ip6Config': dbus.ObjectPath('/'),
    })
    dbusmock.get_object(path).AddMethod(base.DEVICE_IFACE, 'Reapply', 'a{sa{sv}}tu', '', 'self.DeviceReapply()')
    dbusmock.get_object(path).DeviceReapply = _device_reapply
    self.object_manager_emit_added(path)
    manager = dbusmock.get_object(MANAGER_OBJ)
    devices = manager.Get(MANAGER_IFACE, 'Devices')
    devices.append(dbus.ObjectPath(path))
    manager.Set(MANAGER_IFACE, 'Devices', devices)
    manager.EmitSignal(MANAGER_IFACE, 'DeviceAdded', 'o', [dbus.ObjectPath(path)])
    STATE['devices']['lo'] = path
    return dbus.ObjectPath(path)


def _device_reapply():
    STATE['reapplies'] += 1
    if STATE['refuse_reapply']:
        raise dbus.exceptions.DBusException('Can\'t reapply changes to the block.',
                                            name='org.freedesktop.NetworkManager.Device.IncompatibleConnection')


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetRefuseReapply(self, refuse):
    STATE['refuse_reapply'] = bool(refuse)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def ReapplyCount(self):
    return dbus.UInt32(STATE['reapplies'])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='u')
def ActivationCount(self, uuid):
    return dbus.UInt32(STATE['activations'].get(str(uuid), 0))
