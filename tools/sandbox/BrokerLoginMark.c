/*
 * The sandbox broker's plugin on the devices' listener (docs/sandbox.md, "Push broker logins").
 *
 * A device's state records (push/v1/{app}/state/{device}/app and .../user, retained) say nothing of who
 * wrote them, and several couriers' logins may reach one device id (a shared phone, or a courier who
 * named another's device id). So the broker marks each record it takes from a device login with that
 * login, as the MQTT 5 user property "login", before it stores or forwards it: the server reads whose
 * record it is (an emptied user record is that courier's log-out and nobody else's). Whatever
 * properties the client sent with a record are dropped first, so no client can write the mark itself.
 * Beside the mark goes the seal ("seal", the plugin option of that name): the broker publishes a
 * client's last will without passing it here, with the properties the client put on it, so the server
 * takes a record as marked only when it bears the seal, which no device knows or reads.
 *
 * Loaded by mosquitto (a shared module, built without the sanitizers of the rest), called on its one
 * thread. The records' topics are checked with the broker's own topic matcher.
 */
#include <stdbool.h>
#include <stddef.h>
#include <string.h>

#include <mosquitto.h>
#include <mosquitto_broker.h>
#include <mosquitto_plugin.h>
#include <mqtt_protocol.h>

static mosquitto_plugin_id_t *login_mark_plugin = NULL;
static char *login_mark_seal = NULL;

static int mark_record_with_login(int event, void *event_data, void *userdata) {
  struct mosquitto_evt_message *message = event_data;
  const char *login = NULL;
  bool record = false;

  (void)event;
  (void)userdata;
  if (mosquitto_topic_matches_sub("push/v1/+/state/+/+", message->topic, &record) != MOSQ_ERR_SUCCESS || !record) {
    return MOSQ_ERR_SUCCESS;
  }
  mosquitto_property_free_all(&message->properties);
  login = mosquitto_client_username(message->client);
  /* An unmarked record would pass for one of the service's own: without a mark it is not taken. */
  if (login == NULL) {
    return MOSQ_ERR_AUTH;
  }
  if (mosquitto_property_add_string_pair(&message->properties, MQTT_PROP_USER_PROPERTY, "login", login) != MOSQ_ERR_SUCCESS) {
    return MOSQ_ERR_NOMEM;
  }
  return mosquitto_property_add_string_pair(&message->properties, MQTT_PROP_USER_PROPERTY, "seal", login_mark_seal);
}

int mosquitto_plugin_version(int supported_version_count, const int *supported_versions) {
  (void)supported_version_count;
  (void)supported_versions;
  return 5;
}

int mosquitto_plugin_init(mosquitto_plugin_id_t *identifier, void **userdata, struct mosquitto_opt *options,
                          int option_count) {
  int i;

  (void)userdata;
  for (i = 0; i < option_count; i++) {
    if (options[i].key != NULL && options[i].value != NULL && strcmp(options[i].key, "seal") == 0 && options[i].value[0] != '\0') {
      login_mark_seal = mosquitto_strdup(options[i].value);
    }
  }
  /* Without a seal no record could be told from a will dressed up as one: the broker does not start. */
  if (login_mark_seal == NULL) {
    return MOSQ_ERR_INVAL;
  }
  login_mark_plugin = identifier;
  return mosquitto_callback_register(login_mark_plugin, MOSQ_EVT_MESSAGE, mark_record_with_login, NULL, NULL);
}

int mosquitto_plugin_cleanup(void *userdata, struct mosquitto_opt *options, int option_count) {
  int rc;

  (void)userdata;
  (void)options;
  (void)option_count;
  rc = mosquitto_callback_unregister(login_mark_plugin, MOSQ_EVT_MESSAGE, mark_record_with_login, NULL);
  mosquitto_free(login_mark_seal);
  login_mark_seal = NULL;
  return rc;
}
