// The text table: English keys, Korean texts.
export const KOREAN = {
  Local: '로컬',
  'Recent play list': '최근 재생',
  'Recent playback': '최근 재생',
  Download: '다운로드',
  Setting: '설정',
  'Theme Settings': '테마 설정',
  Light: '라이트',
  Dark: '다크',
  Search: '검색',
  'Total {{count}}': '총 {{count}}',
  Content: '콘텐츠',
  'Last Playback Location': '마지막 재생 위치',
  'File Size': '파일 크기',
  'Playback duration': '재생 기한',
  Status: '상태',
  Management: '관리',
  Expiration: '만료',
  Unlimited: '무제한',
  'View expired lectures only': '만료된 강의만 보기',
  'Pause All': '모두 일시정지',
  'Start all over again': '모두 다시 시작',
  'Deleting from the list of finished items': '완료 항목 목록에서 삭제',
  Complete: '완료',
  Pause: '일시정지',
  Downloading: '다운로드 중',
  Preparing: '준비 중',
  Failed: '실패',
  Cancel: '취소',
  'Cancel Download': '다운로드 취소',
  '_Delete from list': '목록에서 삭제',
  NO: '아니요',
  'Are you sure you want to delete it?': '삭제하시겠습니까?',
  'Are you sure you want to cancel?': '취소하시겠습니까?',
  'It is deleted from the download list only.': '다운로드 목록에서만 삭제됩니다.',
  'The download will be canceled and removed from the list.': '다운로드를 취소하고 목록에서 삭제됩니다.',
  'No content downloaded. Please start downloading from the site you are taking.':
    '다운로드된 콘텐츠가 없습니다.\n 수강 중인 사이트에서 다운로드를 시작해 주세요.',
  Loading: '불러오는 중',
  // The word of a download without progress.
  Pending: '대기 중',
  // Names for screen readers: of the row buttons, the dialogs' close and the video page's home.
  Resume: '다시 시작',
  Close: '닫기',
  Home: '홈',
  // The names of the library's check boxes, for screen readers.
  'Select all': '모두 선택',
  'Select {{name}}': '{{name}} 선택',
  // The video page when the pages' service worker did not come in time.
  'The player could not start: the agent is not ready. Close the agent and open it again.':
    '에이전트가 준비되지 않아 플레이어를 시작할 수 없습니다. 에이전트를 닫았다가 다시 여세요.',
};

// The English texts are the keys themselves, except where a key carries a marker.
export const ENGLISH = { '_Delete from list': 'Delete from list' };
