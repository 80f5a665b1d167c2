/*
 * Logs each request with its file name or text, then passes it on to the static functions of
 * QZVoiceUtil; the manager itself holds nothing between calls.
 */
#include "QZCUser/Voice/QZVoiceAlertManager.h"

#include "QZCUser/Voice/QZVoiceUtil.h"
#include "base/QZXLog.h"

QZVoiceAlertManager& QZVoiceAlertManager::sharedInstance() {
  static QZVoiceAlertManager* instance = new QZVoiceAlertManager();  // C++ makes it once, thread-safely
  return *instance;
}

void QZVoiceAlertManager::playVoiceMessage(const std::string& name) {
  QZLogInfo("播放声音文件: %@.mp3", name);
  QZVoiceUtil::playVoiceMessage(name);
}

void QZVoiceAlertManager::playTextMessage(const std::string& text) {
  QZLogInfo("文字转语音: %@", text);
  QZVoiceUtil::playTextMessage(text);
}
