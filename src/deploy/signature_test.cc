// What a signed package must show, with the system's crypto replaced: which
// keys are read, which statements hold, and the order of the refusals.
#include <gtest/gtest.h>

#include "deploy/signature.h"
#include "testing/test_platform.h"

namespace tarvex {
namespace {

using testing::Harness;

TEST(Signature, Base64IsReadStrictly) {
  std::string strBytes;
  for (const char* strText : {"", "TQ==", "TWE=", "TWFu", "TW\r\nFu", " TWFu TQ== "}) {
    EXPECT_TRUE(fncDecodeBase64(strText, &strBytes)) << strText;
  }
  EXPECT_EQ("ManM", strBytes);
  for (const char* strText : {"TQ", "TQ=", "TQ===", "TR==", "T=Q=", "TWFu!", "TQ==TQ==", "-_=="})
    EXPECT_FALSE(fncDecodeBase64(strText, &strBytes)) << strText;
}

// The keys are stand-ins: a key is "good" for the system when it reads so.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    objHarness.objTable.fncIsP256Key = [](const std::string& strKey) {
      return strKey.rfind("good", 0) == 0;
    };
    objHarness.objTable.fncVerifyP256 = [](const std::string& strKey, const std::string& strSeal,
                                           const std::string& strSignature) {
      return strSignature == "signed by " + strKey + " over " + strSeal;
    };
    objHarness.Install();
  }
  Harness objHarness;
};

TEST_F(Keys, EveryEntryMustBeAKeyAndOneAtLeast) {
  PackageKeys objKeys = fncParsePackageKeys(" Z29vZCBvbmU= ,\r\nZ29vZCAy");
  EXPECT_TRUE(objKeys.blnReadable);
  EXPECT_EQ((std::vector<std::string>{"good one", "good 2"}), objKeys.objKeys);
  // A typo never drops a key silently: the whole value fails.
  EXPECT_FALSE(fncParsePackageKeys("Z29vZCBvbmU=,YmFk").blnReadable);
  EXPECT_FALSE(fncParsePackageKeys("Z29vZCBvbmU=,xZ29vZCAy").blnReadable);
  EXPECT_FALSE(fncParsePackageKeys("").blnReadable);
  EXPECT_FALSE(fncParsePackageKeys(" , ").blnReadable);
  std::string strKey;
  EXPECT_TRUE(fncKeyFromPem("-----BEGIN PUBLIC KEY-----\nZ29vZA==\n-----END PUBLIC KEY-----\n", &strKey));
  EXPECT_EQ("good", strKey);
  EXPECT_FALSE(fncKeyFromPem("-----BEGIN PRIVATE KEY-----\nZ29vZA==\n-----END PRIVATE KEY-----",
                             &strKey));
}

TEST(Signature, StatementsHoldOnlyInTheirForms) {
  int64_t lngValue = 0;
  EXPECT_TRUE(fncParseVersion("9223372036854775807", &lngValue));
  EXPECT_EQ(INT64_MAX, lngValue);
  for (const char* strText : {"0", "1.5", "-1", "+1", "9223372036854775808", "", " 1", "0x10"})
    EXPECT_FALSE(fncParseVersion(strText, &lngValue)) << strText;
  EXPECT_TRUE(fncIsPackageName("Agent-Tools_2.1"));
  for (const char* strName : {"", "a b", "a/b", "caf\xC3\xA9"}) EXPECT_FALSE(fncIsPackageName(strName));
  EXPECT_TRUE(fncParseExpires("1970-01-01T00:00:00Z", &lngValue));
  EXPECT_EQ(0, lngValue);
  EXPECT_TRUE(fncParseExpires("2028-02-29T23:59:59Z", &lngValue));
  EXPECT_EQ(1835481599, lngValue);
  for (const char* strText : {"2027-02-29T00:00:00Z", "2026-12-10T24:00:00Z", "2026-12-10 10:00:00Z",
                              "2026-12-10T10:00:00", "2026-13-01T00:00:00Z", "2026-12-10T10:00:00+01:00"})
    EXPECT_FALSE(fncParseExpires(strText, &lngValue)) << strText;
}

// Each refusal in the order a run looks, the first that applies.
TEST_F(Keys, TheFirstRefusalThatAppliesIsTold) {
  const std::string strHeader = "# Package: Tools\n# Version: 7\n# Expires: 2030-01-01T00:00:00Z\n";
  Package objPackage;
  objPackage.blnSealed = true;
  objPackage.strSealBytes = strHeader + "# a comment\n";
  objPackage.objSeal = fncParseSeal(objPackage.strSealBytes);
  objPackage.strSignature = "signed by good 2 over " + objPackage.strSealBytes;
  objPackage.objSignatureError = Error{0, ""};
  const PackageKeys objKeys = fncParsePackageKeys("Z29vZCAx,Z29vZCAy");
  const int64_t lngNow = 1796765400;  // 2026-12-08

  SignatureVerdict objVerdict = fncCheckSignature(objPackage, objKeys, lngNow);
  EXPECT_EQ(kSignatureGood, objVerdict.intFault) << objVerdict.strReason;
  EXPECT_EQ("Tools", objVerdict.strPackage);
  EXPECT_EQ(7, objVerdict.lngVersion);
  VersionRecord objRecord;
  objRecord.blnFound = true;
  objRecord.lngVersion = 7;
  subHoldAgainstRecord(objVerdict, objRecord);  // the same version runs again
  EXPECT_EQ(kSignatureGood, objVerdict.intFault);
  objRecord.lngVersion = 8;
  subHoldAgainstRecord(objVerdict, objRecord);
  EXPECT_EQ("version 7 is older than 8", objVerdict.strReason);

  auto fncReason = [&](Package objChanged, const PackageKeys& objWith) {
    return fncCheckSignature(objChanged, objWith, lngNow).strReason;
  };
  Package objUnsigned = objPackage;
  objUnsigned.objSignatureError = Error{kErrFileNotFound, "File not found"};
  EXPECT_EQ("Tarvex.SHA256.sig is missing", fncReason(objUnsigned, PackageKeys()));
  Package objFolder = objPackage;
  objFolder.objSealError = Error{kErrIsFolder, "Path is a folder"};
  EXPECT_EQ("Tarvex.SHA256 267 Path is a folder", fncReason(objFolder, objKeys));
  EXPECT_EQ("PackageKeys cannot be read", fncReason(objPackage, PackageKeys()));
  EXPECT_EQ("does not verify", fncReason(objPackage, fncParsePackageKeys("Z29vZCAx")));
  // What the seal states, once it verifies.
  auto fncStated = [&](const std::string& strText) {
    Package objOther = objPackage;
    objOther.strSealBytes = strText;
    objOther.objSeal = fncParseSeal(strText);
    objOther.strSignature = "signed by good 1 over " + strText;
    return fncReason(objOther, objKeys);
  };
  EXPECT_EQ("Package or Version missing", fncStated("# Package: Tools\n"));
  EXPECT_EQ("Package or Version missing", fncStated("# Package: Tools\n# Version: 1.5\n"));
  EXPECT_EQ("Package or Version missing", fncStated("# Package: T ools\n# Version: 1\n"));
  EXPECT_EQ("Package or Version missing",
            fncStated("# Package: Tools\n# Version: 2\n# Version: 9\n"));
  EXPECT_EQ("expired at 2026-12-08T00:00:00Z",
            fncStated("# Package: Tools\n# Version: 2\n# Expires: 2026-12-08T00:00:00Z\n"));
  EXPECT_EQ("Expires cannot be read",
            fncStated("# Package: Tools\n# Version: 2\n# Expires: tomorrow\n"));
}

}  // namespace
}  // namespace tarvex
