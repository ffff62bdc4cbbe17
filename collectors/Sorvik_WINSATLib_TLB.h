// The WinSAT assessment interfaces the experience-index collector reads, and their creators.
// No assessment server exists here: Create raises EOleSysError (class not registered).
#pragma once

#include <map>
#include <memory>
#include <string>

namespace sorvik {

enum WINSAT_ASSESSMENT_TYPE : int {
  WINSAT_ASSESSMENT_MEMORY = 0,
  WINSAT_ASSESSMENT_CPU = 1,
  WINSAT_ASSESSMENT_DISK = 2,
  WINSAT_ASSESSMENT_D3D = 3,
  WINSAT_ASSESSMENT_GRAPHICS = 4
};

class IProvideWinSATAssessmentInfo {
 public:
  virtual ~IProvideWinSATAssessmentInfo() = default;
  virtual float Score() = 0;
};

class IProvideWinSATResultsInfo {
 public:
  virtual ~IProvideWinSATResultsInfo() = default;
  virtual float SystemRating() = 0;
  virtual std::unique_ptr<IProvideWinSATAssessmentInfo> GetAssessmentInfo(int AssessmentType) = 0;
};

// IQueryRecentWinSATAssessment {F8AD5D1F-3B47-4BDC-9375-7C6B1DA4ECA7}.
class IQueryRecentWinSATAssessment {
 public:
  virtual ~IQueryRecentWinSATAssessment() = default;
  virtual std::unique_ptr<IProvideWinSATResultsInfo> Info() = 0;
};

// IQueryAllWinSATAssessments {0B89ED1D-6398-4FEA-87FC-567D8D19176F}.
class IQueryAllWinSATAssessments {
 public:
  virtual ~IQueryAllWinSATAssessments() = default;
  // The child elements (name, text) of the first node the path selects; empty when none.
  virtual std::map<std::string, std::string> AllXML(const std::string& XPath) = 0;
};

// Class {F3BDFAD3-F276-49E9-9B17-C474F48F0764}.
struct CoCQueryWinSAT {
  static std::unique_ptr<IQueryRecentWinSATAssessment> Create();
};
// Class {05DF8D13-C355-47F4-A11E-851B338CEFB8}.
struct CoCQueryAllWinSAT {
  static std::unique_ptr<IQueryAllWinSATAssessments> Create();
};

}  // namespace sorvik
