// The message box page: the courier's message groups (newest first, with their unread counts), and the
// messages of a group once it is opened. Everything comes from the native module "messageBoxModule":
// getMessageBoxWithAliveCallBackID (the box now and after every change), getMessageListWithGroupId
// (one group's messages) and setMessageBoxGroupStatusReadWithGroupID (opening a group marks it read).
var h = lumo.createElement;

var state = { groups: [], open: null, messages: [] };
var box = null;
try {
  box = lumo.requireModule('messageBoxModule');
} catch (e) {
  box = null;
}

function openGroup(group) {
  state.open = group;
  state.messages = [];
  box.getMessageListWithGroupId(group.groupId, function (messages) {
    state.messages = messages || [];
    draw();
  });
  if (group.messageNumber !== 0) box.setMessageBoxGroupStatusReadWithGroupID(group.groupId);
  draw();
}

function groupRow(group) {
  var badge = group.iconWidth > 0
    ? h('text', { style: { width: group.iconWidth, height: 18, borderRadius: 9, backgroundColor: '#FF3B30',
                           color: '#FFFFFF', fontSize: 12, textAlign: 'center' } }, String(group.messageNumber))
    : null;
  return h('view', {
      style: { padding: 12, marginBottom: 1, backgroundColor: '#FFFFFF', flexDirection: 'row' },
      onPress: function () { openGroup(group); }
    },
    h('image', { src: group.iconUrl || (group.iconWidth > 0 ? 'qzx_message_unread' : 'qzx_message_read'),
                 style: { width: 40, height: 40, marginRight: 10 } }),
    h('view', {},
      h('view', { style: { flexDirection: 'row' } },
        h('text', { style: { fontSize: 15, color: '#333333', fontWeight: 'bold' } }, group.title || ''),
        h('text', { style: { fontSize: 12, color: '#999999', textAlign: 'right' } }, group.time || '')),
      h('view', { style: { flexDirection: 'row', marginTop: 4 } },
        h('text', { style: { fontSize: 13, color: '#666666', numberOfLines: 1 } }, group.detail || ''),
        badge)));
}

function messageRow(message) {
  var items = [];
  if (message.dateTime) {
    items.push(h('text', { style: { fontSize: 12, color: '#999999', textAlign: 'center', marginTop: 12 } },
                 message.dateTime));
  }
  items.push(h('view', {
      style: { padding: 12, marginTop: message.marginTop > 0 ? 8 : 6, marginLeft: 12, marginRight: 12,
               backgroundColor: '#FFFFFF', borderRadius: 4 },
      onPress: function () {
        // Only the app's own pages and the service's own web pages are followed.
        if (message.jumpPath) lumo.requireModule('urlRoute').openURL(message.jumpPath);
      }
    },
    h('text', { style: { fontSize: 15, color: '#333333', fontWeight: 'bold' } }, message.messageTitle || ''),
    h('text', { style: { fontSize: 14, color: '#666666', marginTop: 6 } }, message.messageInfo || '')));
  return items;
}

function draw() {
  var items = [];
  var i;
  if (state.open) {
    for (i = 0; i < state.messages.length; i++) items.push(messageRow(state.messages[i]));
    lumo.render(
      h('view', { style: { backgroundColor: '#F2F2F2' } },
        h('button', { title: '‹ ' + (state.open.title || ''), style: { height: 40, color: '#0080FF' },
                      onPress: function () { state.open = null; draw(); } }),
        items.length ? h('list', {}, items)
                     : h('text', { style: { fontSize: 15, color: '#999999', textAlign: 'center', padding: 40 } }, '暂无消息')));
    return;
  }
  for (i = 0; i < state.groups.length; i++) {
    items.push(groupRow(state.groups[i]));
  }
  lumo.render(
    h('view', { style: { backgroundColor: '#F2F2F2' } },
      h('text', { style: { fontSize: 13, color: '#999999', padding: 12 } },
        (lumo.config.navTitle || '消息') + ' · 共 ' + state.groups.length + ' 条'),
      items.length
        ? h('list', {}, items)
        : h('text', { style: { fontSize: 15, color: '#999999', textAlign: 'center', padding: 40 } }, '暂无消息'),
      h('button', {
        title: '消息规则',
        style: { height: 44, marginTop: 12, backgroundColor: '#FFFFFF', color: '#0080FF' },
        onPress: function () {
          lumo.requireModule('urlRoute').openURL('lumopage?pageURL=MessageRules&navTitle=' +
                                                 encodeURIComponent('消息规则'));
        }
      })));
}

draw();
if (box) {
  box.getMessageBoxWithAliveCallBackID(function (groups) {
    state.groups = groups || [];
    // An open group shows what has arrived since.
    if (state.open) {
      box.getMessageListWithGroupId(state.open.groupId, function (messages) {
        state.messages = messages || [];
        draw();
      });
    }
    draw();
  });
}
