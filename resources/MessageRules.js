// How the message box works, shown from its "消息规则" button.
var h = lumo.createElement;
var rules = [
  '系统消息：账户、提现与处罚通知。',
  '订单消息：派单、改派与取消通知。',
  '消息保留 30 天，点击一条消息可展开全文。'
];
var lines = [];
for (var i = 0; i < rules.length; i++) {
  lines.push(h('text', { style: { fontSize: 15, color: '#333333', padding: 12, marginBottom: 1,
                                  backgroundColor: '#FFFFFF' } }, (i + 1) + '. ' + rules[i]));
}
lumo.render(h('view', { style: { backgroundColor: '#F2F2F2', paddingTop: 12 } }, lines));
