// The Discogs-side search jobs: the API client, the catalogue query and the jobs themselves.
namespace tovenal_desktop_lib::discogs_jobs {}
