// The message box page: the courier's service messages, newest first.
// Messages come from the native module "messageBoxModule" when the app has one (its method
// "messages" answers [{title, content, time, read}]); without it the page shows the empty state.
var h = lumo.createElement;

var state = { messages: [], expanded: -1, error: null };

function loadMessages() {
  try {
    var box = lumo.requireModule('messageBoxModule');
    state.messages = box.messages() || [];
  } catch (e) {
    state.messages = [];
  }
}

function row(message, index) {
  var open = state.expanded === index;
  return h('view', {
      style: { padding: 12, marginBottom: 1, backgroundColor: '#FFFFFF', flexDirection: 'row' },
      onPress: function () { state.expanded = open ? -1 : index; draw(); }
    },
    h('image', { src: message.read ? 'qzx_message_read' : 'qzx_message_unread',
                 style: { width: 24, height: 24, marginRight: 10 } }),
    h('view', {},
      h('text', { style: { fontSize: 15, color: '#333333', fontWeight: message.read ? 'normal' : 'bold' } },
        message.title || ''),
      h('text', { style: { fontSize: 12, color: '#999999', marginTop: 4 } }, message.time || ''),
      open ? h('text', { style: { fontSize: 14, color: '#666666', marginTop: 8 } }, message.content || '') : null));
}

function draw() {
  var items = [];
  for (var i = 0; i < state.messages.length; i++) items.push(row(state.messages[i], i));
  lumo.render(
    h('view', { style: { backgroundColor: '#F2F2F2' } },
      h('text', { style: { fontSize: 13, color: '#999999', padding: 12 } },
        (lumo.config.navTitle || '消息') + ' · 共 ' + state.messages.length + ' 条'),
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

loadMessages();
draw();
