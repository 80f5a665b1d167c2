/*
 * Turns the gateway's credential reply into the model the upload manager reads; a field absent in
 * the reply stays absent.
 */
#include "QZCUser/PellonBRIM/QZBRIMFederationTokenTRELLISModel.h"

OS_RECORD_DEFINE(QZBRIMFederationTokenTRELLISModel, QZCTrellisModel, OS_FIELD(accessKeyId), OS_FIELD(accessKeySecret),
                 OS_FIELD(securityToken), OS_FIELD(expiration))

QZBRIMFederationTokenModel QZBRIMFederationTokenTRELLISModel::toDataModel() const {
  QZBRIMFederationTokenModel model;
  model.accessKeyId = accessKeyId;
  model.accessKeySecret = accessKeySecret;
  model.securityToken = securityToken;
  // The end time is passed on as text, unparsed.
  model.expirationDateString = expiration;
  return model;
}
